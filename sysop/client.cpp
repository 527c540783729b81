#include "sysop/client.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attach/protocol.h"
#include "attach/screen_message.h"
#include "attach/terminal_relay.h"
#include "platform/pc/pc.h"

extern char** environ;

namespace sysop {
namespace {

// How long the door may take to answer an attach (it answers at its next wait; while it
// runs a program on another sysop's terminal it answers afterwards).
constexpr int kAnswerWaitMs = 10000;

int Fail(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "zarnad-sysop: %s: %s\n", path.c_str(), reason.c_str());
  return kAttachFailed;
}

// This program's local screen is always its terminal, whatever the door's settings in the
// environment say.
void ForgetDoorSettings() {
  std::vector<std::string> names;
  for (char** e = environ; e && *e; ++e) {
    const char* equals = std::strchr(*e, '=');
    const std::string name(*e, equals ? static_cast<size_t>(equals - *e) : std::strlen(*e));
    if (name == "ZARN_LOCAL" || name.rfind("ZARN_COM", 0) == 0) names.push_back(name);
  }
  for (const std::string& name : names) unsetenv(name.c_str());
}

bool BlankRow(int row) {
  for (int c = 0; c < pc::VideoColumns(); ++c) {
    const uint8_t ch = pc::VideoCell(c, row).ch;
    if (ch != ' ' && ch != 0 && ch != 255) return false;
  }
  return true;
}

// The client's last words, left on the terminal's main screen by the end of the program:
// under the door's last screen down to its cursor (keepScreen), or alone.
void LeaveLine(const std::string& text, bool keepScreen) {
  int row = 0;
  if (keepScreen) {
    row = pc::CursorRow();
    if (!BlankRow(row)) {
      ++row;
    } else {
      while (row > 0 && BlankRow(row - 1)) --row;
    }
  } else {
    pc::SetVideoSize(pc::VideoColumns(), pc::VideoRows());  // cleared
  }
  const int columns = pc::VideoColumns(), rows = pc::VideoRows();
  if (row >= rows) {  // below the last row: the screen moves up one
    for (int r = 1; r < rows; ++r)
      for (int c = 0; c < columns; ++c) pc::VideoCell(c, r - 1) = pc::VideoCell(c, r);
    row = rows - 1;
  }
  for (int c = 0; c < columns; ++c) {
    const size_t i = static_cast<size_t>(c);
    pc::VideoCell(c, row) = {static_cast<uint8_t>(i < text.size() ? text[i] : ' '), 0x07};
  }
  pc::SetCursorPosition(0, row + 1);
}

// Rows of this program's terminal; 0 when it cannot be told.
int TerminalRows() {
  winsize size{};
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  }
  return 0;
}

class Session {
 public:
  Session(std::string path, int socket, bool fromBoard)
      : path_(std::move(path)), socket_(socket), fromBoard_(fromBoard) {}
  ~Session() { close(socket_); }
  // Serves until the sysop detaches or the door ends; *outcome tells which.
  int Run(std::string* outcome);

 private:
  bool TakeMessages();  // false once the door has gone
  void SendKeys();
  void Lend();
  void Back();
  void ShowTitle();

  std::string path_;
  int socket_;
  bool fromBoard_;    // detaching goes back to the board, which keeps the terminal
  std::string keys_;  // keys the door has not taken yet
  bool lent_ = false;
  attach::TerminalRelay relay_;
  bool detach_ = false;
};

int Session::Run(std::string* outcome) {
  pc::AddWaitDescriptor(socket_);
  struct Unwatch {
    int fd;
    ~Unwatch() { pc::RemoveWaitDescriptor(fd); }
  } unwatch{socket_};
  for (;;) {
    if (!TakeMessages()) {
      Back();
      *outcome = "the door has ended.";
      if (!fromBoard_) LeaveLine("zarnad-sysop: " + *outcome, true);
      return 0;
    }
    ShowTitle();
    if (relay_.Active()) {
      relay_.PassUntilReadable(socket_);
      continue;
    }
    SendKeys();
    if (detach_) {
      *outcome = "detached; the door goes on.";
      if (!fromBoard_) LeaveLine("zarnad-sysop: " + *outcome, false);
      return 0;
    }
    pc::WaitForInput(-1);
  }
}

// The first line: the key first, then a terminal too short for the door's screen and this
// line (the door's last rows are cut off, and the sysop should know), then the path, which
// may be cut at the terminal's edge. Checked at every turn, since either size changes.
void Session::ShowTitle() {
  std::string title = fromBoard_ ? " Ctrl-] back to the board (the door goes on)   "
                                 : " Ctrl-] detaches (the door goes on)   ";
  const int rows = TerminalRows(), needed = pc::VideoRows() + 1;
  if (rows > 0 && rows < needed) {
    const int cut = needed - rows;
    title += "too short: " + std::to_string(cut) + (cut == 1 ? " row" : " rows") +
             " cut off (needs " + std::to_string(needed) + ")   ";
  }
  // Drawn again only when it changes.
  pc::SetLocalTitle(title + (fromBoard_ ? path_ : "zarnad-sysop " + path_));
}

bool Session::TakeMessages() {
  for (;;) {
    std::string message;
    int fd;
    const int got = attach::Receive(socket_, &message, &fd);
    if (fd >= 0) close(fd);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (got == 0) return false;
    switch (message[0]) {
      case attach::kScreen:
        if (!attach::ApplyScreen(message)) return false;
        break;
      case attach::kLend:
        Lend();
        break;
      case attach::kBack:
        Back();
        break;
      default:
        break;
    }
  }
}

void Session::SendKeys() {
  while (!lent_ && pc::KeyAvailable()) {
    const uint16_t key = pc::PopKey();
    const char ascii = static_cast<char>(key & 0xFF), scan = static_cast<char>(key >> 8);
    if (ascii == kDetachKey) {
      detach_ = true;
      break;
    }
    keys_ += ascii;
    keys_ += scan;
  }
  if (keys_.empty()) return;
  // A door that is busy takes the keys at a later turn.
  if (attach::Send(socket_, std::string(1, attach::kKeys) + keys_)) keys_.clear();
}

// The door runs a program on this terminal: it gets the terminal's main screen through a
// pseudo terminal in cooked mode (the terminal itself when there is none), and nothing here
// reads keys or draws the door's screen until the door says it is back.
void Session::Lend() {
  if (lent_) return;
  const int terminal = pc::LendTerminalToChild();
  lent_ = true;
  attach::HoldTerminalSignals(true);
  if (terminal < 0) {
    attach::Send(socket_, std::string(1, attach::kNoTerminal));
    return;
  }
  const int child = relay_.Begin(terminal);
  attach::Send(socket_, std::string(1, attach::kTerminal), child >= 0 ? child : terminal);
  if (child >= 0) close(child);
}

void Session::Back() {
  if (!lent_) return;
  relay_.End();
  lent_ = false;
  attach::HoldTerminalSignals(false);
  pc::TakeTerminalFromChild();
}

// Attaches to the door at path and serves it; kAttachFailed with the reason in *outcome.
int AttachTo(const std::string& path, bool fromBoard, std::string* outcome) {
  auto fail = [outcome](const std::string& reason) {
    *outcome = reason;
    return kAttachFailed;
  };
  std::string error;
  const int socket = attach::Connect(path, &error);
  if (socket < 0) return fail(error);
  Session session(path, socket, fromBoard);

  std::string message;
  if (!attach::Greeted(socket, kAnswerWaitMs, &message)) return fail(message);
  // Keys and the terminal go only to a door of this user's own.
  uid_t door = static_cast<uid_t>(-1);
  if (!attach::PeerUser(socket, &door) || door != geteuid())
    return fail("the door there runs as another user (" + std::to_string(door) + "): not attached");
  if (!attach::Send(socket, std::string(1, attach::kAttach)))
    return fail("the door ended the connection");
  if (!attach::WaitForMessage(socket, kAnswerWaitMs)) return fail("the door does not answer");
  int fd;
  const int got = attach::Receive(socket, &message, &fd);
  if (fd >= 0) close(fd);
  if (got <= 0) return fail("the door ended the connection");
  if (message[0] == attach::kRefused) return fail("refused: " + message.substr(1));
  if (message[0] != attach::kWelcome) return fail("not a door's socket");
  return session.Run(outcome);
}

}  // namespace

bool PrepareTerminal(const std::string& where) {
  ForgetDoorSettings();
  if (pc::HasLocalKeyboard()) return true;
  Fail(where, "needs a terminal to show the door's screen on");
  return false;
}

int Attach(const std::string& path) {
  if (!PrepareTerminal(path)) return kAttachFailed;
  std::string outcome;
  const int code = AttachTo(path, false, &outcome);
  if (code == kAttachFailed) Fail(path, outcome);
  return code;
}

void AttachFromBoard(const std::string& path, std::string* outcome) {
  AttachTo(path, true, outcome);
}

void LeaveBoard() {
  LeaveLine("zarnad-sysop: the board is closed; the doors go on.", false);
}

}  // namespace sysop
