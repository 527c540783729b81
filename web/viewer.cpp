#include "web/viewer.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "attach/protocol.h"
#include "attach/screen_message.h"

namespace web {
namespace {

constexpr char kDetachKey = 0x1D;  // Ctrl-], as in zarnad-sysop

}  // namespace

Viewer::~Viewer() {
  if (master_ >= 0) close(master_);
  if (socket_ >= 0) close(socket_);
}

bool Viewer::Open(const std::string& path, std::string* error) {
  socket_ = attach::Connect(path, error);
  if (socket_ < 0) return false;
  uid_t door = 0;
  if (!attach::PeerUser(socket_, &door) || door != geteuid()) {
    *error = "the door there runs as another user: not attached";
    close(socket_);
    socket_ = -1;
    return false;
  }
  presenter_.SetTrueColor(true);
  presenter_.SetTerminalSize(80, 25);
  return true;
}

void Viewer::GiveUp() {
  if (!Answered()) End("the door does not answer");
}

void Viewer::End(const std::string& why) {
  if (state_ == State::kEnded) return;
  state_ = State::kEnded;
  if (master_ >= 0) close(master_);
  master_ = -1;
  events_.Ended(why);
}

void Viewer::Detach() {
  End("detached; the door goes on.");
}

void Viewer::TakeDoor() {
  while (state_ != State::kEnded) {
    std::string message;
    int fd;
    const int got = attach::Receive(socket_, &message, &fd);
    if (fd >= 0) close(fd);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {
      End(state_ == State::kAttached ? "the door has ended." : "the door ended the connection");
      return;
    }
    const char kind = message[0];
    if (state_ == State::kGreeting) {
      if (kind == attach::kHello && message.size() >= 2 &&
          static_cast<uint8_t>(message[1]) == attach::kVersion) {
        state_ = State::kAsking;
        if (!attach::Send(socket_, std::string(1, attach::kAttach)))
          End("the door ended the connection");
      } else if (kind == attach::kRefused) {
        End("refused: " + message.substr(1));
      } else {
        End("the door cannot be attached from here (an older door, or not a door)");
      }
    } else if (state_ == State::kAsking) {
      if (kind == attach::kWelcome) {
        state_ = State::kAttached;
        events_.Attached(rows_);
      } else {
        End(kind == attach::kRefused ? "refused: " + message.substr(1) : "not a door's socket");
      }
    } else if (kind == attach::kScreen) {
      Screen(message);
    } else if (kind == attach::kLend) {
      Lend();
    } else if (kind == attach::kBack) {
      Back();
    }
  }
  SendKeys();
}

// The door's update applied to this page's copy, and what changed drawn for the widget.
void Viewer::Screen(const std::string& message) {
  if (message.size() < 8) return;
  std::string quiet = message;
  const bool bell = quiet[7] != 0;
  quiet[7] = 0;  // the bell rings in the page, never on this machine's speaker
  pc::SetVideoSize(columns_, rows_);
  for (int i = 0; i < columns_ * rows_; ++i)
    pc::VideoCell(i % columns_, i / columns_) = cells_[static_cast<size_t>(i)];
  pc::SetCursorPosition(cursorColumn_, cursorRow_);
  pc::SetCursorType(cursorType_);
  if (!attach::ApplyScreen(quiet)) return;
  if (pc::VideoColumns() != columns_ || pc::VideoRows() != rows_) {
    columns_ = pc::VideoColumns();
    rows_ = pc::VideoRows();
    cells_.assign(static_cast<size_t>(columns_ * rows_), {});
    presenter_.SetTerminalSize(columns_, rows_);
    presenter_.Invalidate();
    events_.Attached(rows_);  // the widget takes the new size
  }
  for (int i = 0; i < columns_ * rows_; ++i)
    cells_[static_cast<size_t>(i)] = pc::VideoCell(i % columns_, i / columns_);
  cursorColumn_ = pc::CursorColumn();
  cursorRow_ = pc::CursorRow();
  cursorType_ = pc::CursorType();
  if (bell) presenter_.Bell();
  if (master_ != -1) return;  // a program has the widget; the screen is drawn when it is back
  std::string out;
  presenter_.Render(out);
  if (!out.empty()) events_.Terminal(out);
}

// The door runs a program for the sysop: it gets a pseudo terminal of the widget's size,
// whose bytes go to the page as they come.
void Viewer::Lend() {
  if (master_ >= 0) return;
  int slave = -1;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_row = static_cast<unsigned short>(rows_);
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    master_ = -1;
    attach::Send(socket_, std::string(1, attach::kNoTerminal));
    return;
  }
  ++lends_;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  events_.Terminal("\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
  attach::Send(socket_, std::string(1, attach::kTerminal), slave);
  close(slave);
}

void Viewer::Back() {
  if (master_ >= 0) TakeLent();  // its last words first
  if (master_ >= 0) close(master_);
  master_ = -1;
  presenter_.Invalidate();  // the door's screen whole again
}

void Viewer::TakeLent() {
  if (master_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      events_.Terminal(std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The program has ended and no one holds its side: nothing more comes until kBack.
    close(master_);
    master_ = -2;  // lent, and done
    return;
  }
}

void Viewer::Typed(std::string_view data) {
  if (state_ != State::kAttached) return;
  if (master_ >= 0) {  // the program's keys, as the widget sends them
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = write(master_, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return;
  }
  if (master_ != -1) return;
  std::vector<pc::DecodedKey> keys;
  // The widget sends each key's sequence whole: a lone ESC is the Escape key at once.
  decoder_.Feed(data, 0, keys);
  decoder_.Expire(pc::KeyDecoder::kEscapeWaitMs, keys);
  decoder_.Reset();
  for (const pc::DecodedKey& key : keys) {
    if (key.ascii == kDetachKey) {
      Detach();
      return;
    }
    keys_ += static_cast<char>(key.ascii);
    keys_ += static_cast<char>(key.scan);
  }
  SendKeys();
}

void Viewer::Press(uint8_t ascii, uint8_t scan) {
  if (state_ != State::kAttached || master_ != -1) return;
  keys_ += static_cast<char>(ascii);
  keys_ += static_cast<char>(scan);
  SendKeys();
}

void Viewer::SendKeys() {
  if (keys_.empty() || state_ != State::kAttached) return;
  // A door that is busy takes the keys at a later turn.
  if (attach::Send(socket_, std::string(1, attach::kKeys) + keys_)) keys_.clear();
}

}  // namespace web
