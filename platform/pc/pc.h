// The PC stand-in: text video memory and cursor (shown on the sysop's terminal by the
// presenter), the BIOS keyboard buffer (fed by the terminal's key decoder or by the intro's
// window), the speaker, sleeping and waiting for input, and the exit path that always puts
// the terminal back. The console and every other subsystem reach the machine only here.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// ---- Text video memory ------------------------------------------------------------------
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

// Sets the video memory's size (40 or 80 columns; 25, 43 or 50 rows) and clears it to
// spaces in attribute 7.
void SetVideoSize(int columns, int rows);
int VideoColumns();
int VideoRows();
// 0-based column and row; out-of-range positions are a programming error.
Cell& VideoCell(int column, int row);
// The first cell of a 0-based row; the row's VideoColumns() cells follow it in order.
Cell* VideoRow(int row);

// What the attribute's bit 7 shows: blink (the VGA's default), or with on a bright
// background (art drawn for "iCE colours" relies on it, with sixteen background colours).
void SetBlinkShowsBrightBackground(bool on);
bool BlinkShowsBrightBackground();

// Hardware cursor: 0-based position, and the BIOS cursor type of interrupt 10h function
// 01h (CX: start line in CH, end line in CL; start line with bit 5 set or start > end, as
// 1400h, hides it; 0607h is the normal underline).
void SetCursorPosition(int column, int row);
int CursorColumn();
int CursorRow();
void SetCursorType(uint16_t cx);
uint16_t CursorType();
bool CursorVisible();

// ---- Keyboard ---------------------------------------------------------------------------
// The BIOS keyboard buffer: each entry is ASCII code and scan code (ASCII 0 for an
// extended key). It holds 256 keys (a pasted text is not cut at 15); a key beyond is lost.
// PushKey may be called from any thread and wakes a WaitForInput.
void PushKey(uint8_t ascii, uint8_t scan);
// Runs the before-wait hooks (the screen is drawn), then polls the sysop's terminal without
// blocking. Looks in quick succession draw at most once a frame and poll at most once a
// millisecond (a sleep that watched the terminal counts as a poll).
bool KeyAvailable();
uint16_t PopKey();        // scan << 8 | ascii; call only when KeyAvailable()
bool HasLocalKeyboard();  // false with ZARN_LOCAL=none, no terminal, or the caller's terminal
void ClearKeyBufferForTest();
// For tests of what a sysop at the keyboard changes: HasLocalKeyboard says true until
// called again with false.
void AssumeLocalKeyboardForTest(bool assume);

// ---- Speaker ----------------------------------------------------------------------------
// Linux's PC-speaker device when it is there and writable; otherwise one terminal bell per
// tone (a tone starts at SpeakerOn after silence; changing the pitch is the same tone).
// SpeakerOn(0) is SpeakerOff.
void SpeakerOn(unsigned hz);
void SpeakerOff();
// The BIOS beep of a BEL written to the screen.
void Beep();

// ---- Time and waiting -------------------------------------------------------------------
// Hooks that run before every sleep or wait (and every KeyAvailable): the caller's line
// flushes its output; after them the presenter draws the model. They do not nest.
using Hook = void (*)();
void AddBeforeWaitHook(Hook hook);
void RunBeforeWaitHooks();

// Extra descriptors a wait also wakes for (the caller's line). A descriptor with state that
// wakes no poll (a serial port's DCD line) gives recheckMs: while it is registered, a wait
// returns at least that often, so its owner can look. Without one a wait can last for ever.
void AddWaitDescriptor(int fd, int recheckMs = -1);
void RemoveWaitDescriptor(int fd);

// Sleeps about ms milliseconds (hooks first). With the virtual clock of timer.h it advances
// that clock instead.
void Sleep(unsigned ms);
// Sleeps until the machine's clock reads due, without running the hooks (Sleep and the
// retrace waits end in it; with the virtual clock of timer.h it advances that clock). It
// watches the sysop's keyboard and the wait descriptors meanwhile but takes nothing: what
// stayed quiet to its end need not be looked at right after (WatchedQuietJustNow).
void SleepUntilWatching(uint64_t due);
// For the owner of a wait descriptor about to look at it without waiting (a poll with no
// timeout): true when a sleep watched it until under a millisecond ago and nothing came,
// so the look can be left out; what comes meanwhile is found by a later look or wait.
bool WatchedQuietJustNow(int fd);
// Blocks until a local key or a wait descriptor has input, or timeoutMs passes (negative:
// no limit). Runs the hooks first. Never spins. It may return early (a resized terminal is
// redrawn), so callers wait in a loop; it returns at once when a hook took a wait
// descriptor out (the caller's line was lost while its output was written), so that the
// descriptor's owner is asked again.
void WaitForInput(int timeoutMs);
// Monotonic milliseconds (the virtual clock when tests use it).
uint64_t Milliseconds();

// ---- The sysop's terminal ---------------------------------------------------------------
// There is a local screen unless ZARN_LOCAL=none, there is no controlling terminal
// (/dev/tty), or some ZARN_COM<n> is "stdio" or "telnet:stdio" while standard input or
// output is that terminal. It is taken (raw mode, alternate screen) at the first wait, and
// given back at every end; at a normal end the last screen's text down to the cursor row
// stays on the main screen. COLORTERM=truecolor or 24bit gives the exact VGA colours.
// ZARN_LOCAL=socket:PATH: the local screen and keys are served on a Unix-domain socket at
// PATH instead, for one sysop at a time who attaches with zarnad-sysop; the socket is
// removed at every end. While no one is attached it is as ZARN_LOCAL=none.
// The caller's line turned out to be the local terminal (fd:N on it, say): the terminal is
// given back as found and the model is shown nowhere, with no local keys from then on.
void ReleaseLocalTerminal();
// For the launcher: the terminal back in cooked mode on the main screen while a child runs,
// then taken again and redrawn in full.
void SuspendLocalTerminal();
void ResumeLocalTerminal();
// The door's start-up messages (a host file that cannot be read, a configuration file made
// anew) for a sysop who has no local screen: when the start-up ends (EndStartup) or the
// program ends before that, the text the start-up left on the screen is written to standard
// error as plain UTF-8 lines, unless there is a local screen or standard error is a
// caller's line.
void BeginStartup();
void EndStartup();
// The intro's log: when standard output is not a terminal, what the console writes to the
// screen is also written there as plain UTF-8 lines. The door never calls this.
void UsePlainTextWhenNotTerminal();
// The console hands every byte of its standard output here (for the plain lines above).
void CopyConsoleOutput(uint8_t ch);
// For the sysop's shell: the sysop's terminal for a child program, in cooked mode on its
// main screen, where the model's text down to the cursor is left for the child to write on
// under. It is the local terminal, or for the sysop attached through the socket a pseudo
// terminal that zarnad-sysop passes to and from theirs (the child's own controlling
// terminal: see dos::RunHostChild). The descriptor is for the child's standard input,
// output and error and stays the stand-in's (the caller does not close it); -1 when there
// is no sysop's terminal (no local screen, no one attached). Until TakeTerminalFromChild
// nothing is drawn and no key is read.
int LendTerminalToChild();
// After the child has ended: the terminal taken again and drawn in full. A terminal that
// hung up meanwhile is not taken: there is no local screen from then on (HasLocalKeyboard).
void TakeTerminalFromChild();
// A line of the program's own above the screen model on its terminal (the attach client's
// first line), in reverse video; empty: none. The model is then drawn from the second row.
void SetLocalTitle(const std::string& text);
// A setting of the environment that cannot be used: one line on standard error,
// "program: NAME=VALUE: reason - outcome", the value's control bytes shown as \xNN so that
// it cannot move the sysop's cursor. The line goes to the main screen of the sysop's
// terminal (seen there when the program ends), which is then drawn again.
void ReportBadSetting(const std::string& name, const char* value, const std::string& reason,
                      const char* outcome);

// ---- Ending -----------------------------------------------------------------------------
// Hooks that run at every end of the program (return from main, exit(), Terminate, SIGINT,
// SIGTERM, SIGHUP, SIGQUIT), last added first; then the speaker stops and the terminal is
// given back. A fatal signal gives the terminal back first and ends by the signal.
void AddExitHook(Hook hook);
// SIGHUP is a host's word that the caller has hung up. With a handler set it no longer ends
// the program by the signal: the wait or sleep in progress ends, and the handler runs on the
// main thread there (or at the next wait), once; it ends the program.
void SetHangUpHandler(Hook handler);
// Ends the program with the exit code after running the exit hooks. Tests can divert it.
[[noreturn]] void Terminate(int exitCode);
using TerminateHandler = void (*)(int exitCode);
void SetTerminateHandlerForTest(TerminateHandler handler);  // must not return

}  // namespace pc
