// The PC stand-in: text video memory and cursor (shown on the sysop's terminal by the
// presenter), the BIOS keyboard buffer (fed by the terminal's key decoder or by the intro's
// window), the speaker, sleeping and waiting for input, and the exit path that always puts
// the terminal back. The console and every other subsystem reach the machine only here.
#pragma once

#include <cstdint>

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
// extended key).
void PushKey(uint8_t ascii, uint8_t scan);
bool KeyAvailable();      // polls the local keyboard source without blocking
uint16_t PopKey();        // scan << 8 | ascii; call only when KeyAvailable()
bool HasLocalKeyboard();  // false with ZARN_LOCAL=none, no terminal, or the caller's terminal
void ClearKeyBufferForTest();

// ---- Speaker ----------------------------------------------------------------------------
void SpeakerOn(unsigned hz);
void SpeakerOff();
// The BIOS beep of a BEL written to the screen.
void Beep();

// ---- Time and waiting -------------------------------------------------------------------
// Hooks that run before every sleep or wait and at exit: the presenter draws the model,
// the caller's line flushes its output.
using Hook = void (*)();
void AddBeforeWaitHook(Hook hook);
void RunBeforeWaitHooks();

// Extra descriptors a wait also wakes for (the caller's line).
void AddWaitDescriptor(int fd);
void RemoveWaitDescriptor(int fd);

// Sleeps about ms milliseconds (hooks first).
void Sleep(unsigned ms);
// Blocks until a local key or a wait descriptor has input, or timeoutMs passes (negative:
// no limit). Runs the hooks first. Never spins.
void WaitForInput(int timeoutMs);
// Monotonic milliseconds.
uint64_t Milliseconds();

// ---- The sysop's terminal ---------------------------------------------------------------
// The caller's line turned out to be the local terminal (fd:N on it, say): the terminal is
// given back as found and the model is shown nowhere, with no local keys from then on.
void ReleaseLocalTerminal();
// For the launcher: the terminal back in cooked mode on the main screen while a child runs,
// then taken again and redrawn in full.
void SuspendLocalTerminal();
void ResumeLocalTerminal();
// The intro's log: when standard output is not a terminal, what the console writes to the
// screen is also written there as plain UTF-8 lines. The door never calls this.
void UsePlainTextWhenNotTerminal();
// The console hands every byte of its standard output here (for the plain lines above).
void CopyConsoleOutput(uint8_t ch);

// ---- Ending -----------------------------------------------------------------------------
// Hooks that run at every end of the program (normal end, Terminate, fatal signals), last
// added first: the presenter gives the terminal back, the line flushes.
void AddExitHook(Hook hook);
// Ends the program with the exit code after running the exit hooks. Tests can divert it.
[[noreturn]] void Terminate(int exitCode);
using TerminateHandler = void (*)(int exitCode);
void SetTerminateHandlerForTest(TerminateHandler handler);  // must not return

}  // namespace pc
