// zarnad-sysop: the sysop's terminal attached to a door that serves its local screen on a
// socket (ZARN_LOCAL=socket:PATH). The door's screen is shown below a first line of the
// client's own, with the same presenter as a local terminal; the sysop's keys (Alt keys
// too) go to the door; Ctrl-] detaches and the door goes on. While the door runs a program
// on the sysop's terminal, the terminal is the program's.
#pragma once

#include <string>

namespace sysop {

// The key that detaches (Ctrl-]).
constexpr char kDetachKey = 0x1D;

// Exit codes: 0 after detaching or when the door has ended, 1 when no door would serve this
// terminal (none there, refused, no terminal); the reason is on standard error.
constexpr int kAttachFailed = 1;

int Attach(const std::string& path);

// For the board of nodes: this program's terminal made ready (false, with the reason on
// standard error, when there is none); one door attached until the sysop comes back or the
// door ends (*outcome says which, or why it did not attach); the board's last words.
bool PrepareTerminal(const std::string& where);
void AttachFromBoard(const std::string& path, std::string* outcome);
void LeaveBoard();

}  // namespace sysop
