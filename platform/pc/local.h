// The sysop's side of the PC stand-in: the local screen that shows the screen model and
// gives the local keys, and the speaker. Only platform/pc and the socket kind of the local
// screen (attach/socket_screen.cpp) use this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc::local {

// ---- The local screen -------------------------------------------------------------------
// One kind is chosen at first use from ZARN_LOCAL; the kinds are peers behind LocalScreen:
//   the sysop's terminal (unset): the controlling terminal, raw mode, alternate screen
//                                 (terminal_screen.cpp);
//   none ("none", or no usable terminal): the model is shown nowhere, no local keys;
//   a socket ("socket:PATH"): a sysop attaches from a terminal of their own with
//                             zarnad-sysop; while no one is, it is as none
//                             (attach/socket_screen.cpp).
class LocalScreen {
 public:
  // Forgets the screen without giving anything back (tests in a fresh child process).
  virtual ~LocalScreen() = default;

  // A sysop sees the model and types: its keys reach the keyboard buffer.
  virtual bool Shown() = 0;
  // Descriptors a wait also wakes for (key bytes, a sysop coming or going).
  virtual void WaitDescriptors(std::vector<int>& fds) = 0;
  // Takes what has come (never blocks) and pushes decoded keys.
  virtual void PollKeys() = 0;
  // Milliseconds until a lone ESC counts as the Escape key; -1 when none is pending.
  virtual int PendingKeyTimeoutMs() = 0;
  // Draws the model where it differs from what the sysop sees (a before-wait hook).
  virtual void Refresh() = 0;
  // The same, but only when the screen is already taken (the exit path takes nothing).
  virtual void RefreshIfShown() = 0;
  // A wait should return to redraw (the terminal was resized or continued after a stop).
  virtual bool RedrawPending() = 0;
  // One bell, sent with the next refresh.
  virtual void Bell() = 0;
  // Puts the screen back as found (idempotent; async-signal-safe).
  virtual void Restore() = 0;
  // The same for good: the program is ending (async-signal-safe).
  virtual void Close() = 0;
  // The normal end: closes, and leaves the text of the last screen down to the cursor row
  // where the sysop sees it after the program (not async-signal-safe).
  virtual void CloseLeavingLastScreen() = 0;
  // The caller's line turned out to be the local terminal: given back, never shown again.
  virtual void Release() = 0;
  // The door's own terminal for a message of its own, then taken again.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // The sysop's terminal for a child program (see pc::LendTerminalToChild).
  virtual int LendTerminal() = 0;
  virtual void TakeTerminalBack() = 0;
  // A line of the program's own above the model (see pc::SetLocalTitle).
  virtual void SetTitle(const std::string& text) = 0;
};

// The kinds. The terminal kind needs a controlling terminal that is not the caller's line
// (null without one). The socket kind creates its socket at its first use, so that a
// program that ends before it ever waits serves nothing; when it cannot, it reports why
// and is as none.
LocalScreen* NoScreen();
LocalScreen* OpenTerminalScreen();
// The socket kind lives in attach/, a layer above this one, which hands its maker in when
// a program links it (before main). Without a maker, "socket:PATH" is reported and is as
// none.
using SocketScreenMaker = LocalScreen* (*)(const std::string& path);
void SetSocketScreenMaker(SocketScreenMaker maker);

// A ZARN_LOCAL setting that cannot be served: one line on standard error with the reason
// and what is done instead.
void ReportSetting(const std::string& reason, const char* outcome);

// The kind in use, chosen on first use.
LocalScreen& Current();

// Decides once (on first use) which kind of local screen there is; true when the model is
// shown to a sysop and their keys reach the keyboard buffer.
bool Present();
// Descriptors that become readable when the local screen has something to take.
void WaitDescriptors(std::vector<int>& fds);
// Reads what the local screen has (never blocks) and pushes decoded keys.
void PollKeys();
// Milliseconds until a lone ESC counts as the Escape key; -1 when none is pending.
int PendingKeyTimeoutMs();
// Draws the model where it differs from what the sysop sees (a before-wait hook).
void Refresh();
// The same, but only when the screen is already taken (the exit path takes nothing).
void RefreshIfShown();
// The terminal was resized or continued after a stop: a wait should return to redraw.
bool RedrawPending();
// One terminal bell, sent with the next refresh (only with a local screen).
void Bell();
// Runs the exit hooks once (last added first), stops the speaker, draws the last state and
// puts the terminal back.
void RunExitHooks();
// SIGHUP with a hang-up handler set: the signal handler records it (async-signal-safe) and
// returns true; false when SIGHUP ends the program as the other fatal signals do.
bool RecordHangUp();
// Puts the terminal back as found (idempotent; async-signal-safe).
void RestoreTerminal();
// The same for good: the program is ending (async-signal-safe).
void CloseTerminal();
// The normal end: closes the terminal, then writes the text of the last screen down to the
// cursor row to the main screen, whether or not it was shown (not async-signal-safe).
void CloseTerminalLeavingLastScreen();

// The speaker device, when Linux offers a writable one and the sysop sits at this machine.
bool SpeakerDevicePresent();
void SpeakerDeviceTone(unsigned hz);  // 0 stops

// Console output copied to standard output as plain lines (the intro's log).
bool PlainTextActive();
void PlainTextByte(uint8_t ch);
void FlushPlainText();
// At the end: the last partial line gets its newline.
void EndPlainText();

// The door's start-up messages on standard error, once, when it has no local screen (see
// pc::BeginStartup).
void WriteStartupScreen();

// Forgets the local screen decision (for tests in a fresh child process: nothing is
// restored).
void ResetForTest();

// Empties the keyboard buffer.
void DropKeys();

}  // namespace pc::local
