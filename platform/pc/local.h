// The sysop's side of the PC stand-in: the controlling terminal that shows the screen model
// and gives the local keys, and the speaker. Only platform/pc uses this header.
#pragma once

#include <cstdint>

namespace pc::local {

// Decides once (on first use) whether there is a local screen; true when the model is shown
// on the sysop's terminal and its keys reach the keyboard buffer.
bool Present();
// Descriptor that becomes readable when the terminal has key bytes; -1 without one.
int KeyDescriptor();
// Reads what the terminal has (never blocks) and pushes decoded keys.
void PollKeys();
// Milliseconds until a lone ESC counts as the Escape key; -1 when none is pending.
int PendingKeyTimeoutMs();
// Draws the model where it differs from what the terminal shows (a before-wait hook).
void Refresh();
// The same, but only when the terminal is already taken (the exit path takes nothing).
void RefreshIfShown();
// The terminal was resized or continued after a stop: a wait should return to redraw.
bool RedrawPending();
// One terminal bell, sent with the next refresh (only with a local screen).
void Bell();
// Runs the exit hooks once (last added first), stops the speaker, draws the last state and
// puts the terminal back.
void RunExitHooks();
// Puts the terminal back as found (idempotent; async-signal-safe).
void RestoreTerminal();
// The same for good: the program is ending (async-signal-safe).
void CloseTerminal();
// The normal end: closes the terminal, then writes the text of the last screen down to the
// cursor row to the main screen, whether or not it was shown (not async-signal-safe).
void CloseTerminalLeavingLastScreen();

// The speaker device, when Linux offers a writable one.
bool SpeakerDevicePresent();
void SpeakerDeviceTone(unsigned hz);  // 0 stops

// Console output copied to standard output as plain lines (the intro's log).
bool PlainTextActive();
void PlainTextByte(uint8_t ch);
void FlushPlainText();
// At the end: the last partial line gets its newline.
void EndPlainText();

// Forgets the terminal decision (for tests in a fresh child process: nothing is restored).
void ResetForTest();

// Empties the keyboard buffer.
void DropKeys();

}  // namespace pc::local
