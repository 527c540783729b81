// What a door that serves its local screen on a socket (ZARN_LOCAL=socket:PATH) and the
// attach client zarnad-sysop say to each other. The socket is a Unix-domain SOCK_SEQPACKET
// one: every message is one packet, its first byte the kind.
//
// The door greets every connection of its own user with kHello and waits for what the
// client wants. kAttach takes the sysop's seat: the door answers kWelcome and sends kScreen
// updates from then on (the first one whole), or kRefused while another sysop has the seat.
// kWatch leaves the seat alone: the door answers with its status (see status.h) and sends
// it again at every change, until the client closes. The attached client sends its keys as
// kKeys, already decoded. For a child program on
// the sysop's terminal the door sends kLend; the client leaves its terminal to the child
// and answers kTerminal with the descriptor of a pseudo terminal that it passes to and
// from its own (see TerminalRelay; its own terminal when there is no pseudo terminal), or
// kNoTerminal, and takes the terminal again at the kBack that ends every kLend. A client
// the door will not serve gets kRefused and the end of the connection. Detaching is closing
// the connection.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/pc.h"

namespace pc::attach {

constexpr uint8_t kVersion = 2;

// The door's messages.
constexpr char kHello = 'H';    // then kVersion
constexpr char kWelcome = 'W';  // then kVersion
constexpr char kRefused = 'R';  // then the reason, plain text
constexpr char kScreen = 'S';   // see ScreenCopy
constexpr char kLend = 'L';
constexpr char kBack = 'B';
constexpr char kStatus = 'I';  // see status.h
// The client's messages.
constexpr char kAttach = 'A';
constexpr char kWatch = 'Q';
constexpr char kKeys = 'K';      // then pairs of ASCII code and scan code
constexpr char kTerminal = 'T';  // with the child's terminal's descriptor
constexpr char kNoTerminal = 'N';

// The largest message (a whole 80x50 screen is 8,058 bytes).
constexpr size_t kMaxMessage = 16384;

// Sends one message, with a descriptor when fd >= 0; never blocks, never raises SIGPIPE.
// False when it did not go: errno EAGAIN when the peer is slow, another when it is gone.
bool Send(int socket, std::string_view message, int fd = -1);
// Receives one message without blocking: 1 with a message in *message (*fd the descriptor
// that came with it, or -1; descriptors come close-on-exec), 0 at the end of the
// connection, -1 when nothing is waiting (errno EAGAIN) or on an error.
int Receive(int socket, std::string* message, int* fd);
// The user id of the process at the other end, from the kernel.
bool PeerUser(int socket, uid_t* uid);

// The door's copy of what the client shows, for sending only what changed. A kScreen
// message is: columns, rows, cursor column and row (0-based), cursor type (low byte
// first), a bell flag (one byte each), then for every row that changed its number and its
// cells (character and attribute each).
class ScreenCopy {
 public:
  // The next update is whole (a new client, or an update that did not go).
  void Invalidate() { valid_ = false; }
  // The kScreen message that brings the client to the model; empty when nothing changed
  // and there is no bell.
  std::string Update(bool bell);

 private:
  bool valid_ = false;
  int columns_ = 0, rows_ = 0;
  int cursorColumn_ = 0, cursorRow_ = 0;
  uint16_t cursorType_ = 0;
  std::vector<Cell> cells_;
};

// On the client: connects to the door's socket at path; -1 with the reason in *error.
int Connect(const std::string& path, std::string* error);
// On the client: waits until a message has come or ms have passed (-1: no limit).
bool WaitForMessage(int socket, int ms);
// On the client, right after Connect: the door's kHello of this version within ms. False
// with the reason in *error (no answer, refused, another protocol or version).
bool Greeted(int socket, int ms, std::string* error);
// On the client while its terminal is lent: Ctrl-C, Ctrl-\ and Ctrl-Z, which the terminal
// turns into signals for the client's process group, neither end nor stop it (the child
// the terminal is lent to is not in that group). False: as they were before.
void HoldTerminalSignals(bool hold);

// On the client while its terminal is lent: the child gets a pseudo terminal of the
// client's rather than the terminal itself. The terminal is the controlling terminal of the
// sysop's own session and so can never be the child's; a pseudo terminal of its own can
// (the door's child takes it), which gives a shell there job control, Ctrl-C and Ctrl-Z,
// and programs their /dev/tty. The relay passes the bytes between the two, the terminal
// in raw mode meanwhile (the pseudo terminal does the line editing), and follows the
// terminal's size.
class TerminalRelay {
 public:
  ~TerminalRelay() { End(); }
  // Opens the pseudo terminal with the settings the terminal has now (cooked, as lent) and
  // its size, and puts the terminal in raw mode. Returns the child's side, for the caller
  // to send and close; -1 when there is no pseudo terminal to be had.
  int Begin(int terminal);
  bool Active() const { return master_ >= 0; }
  // Passes bytes both ways until the socket has something to read (or has ended).
  void PassUntilReadable(int socket);
  // The child's last output shown, the terminal's settings back, the pseudo terminal gone.
  void End();

 private:
  void FollowSize();
  bool FromChild();  // false once no one holds the child's side
  bool FromSysop();  // false once the sysop's terminal has gone
  void ToChild();

  int terminal_ = -1, master_ = -1;
  termios saved_{};
  winsize size_{};
  bool stopped_ = false;  // nothing more passes: the child's side or the terminal has gone
  std::string toChild_;   // the sysop's bytes the pseudo terminal has not taken yet
};

// On the client: a kScreen message applied to its own video memory and cursor (a bell
// beeps). False when the message is malformed.
bool ApplyScreen(std::string_view message);

}  // namespace pc::attach
