// The sysop's terminal lent to a child program of the door's, on the client's side.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>

#include <string>

namespace attach {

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

}  // namespace attach
