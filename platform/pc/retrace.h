// The display's timing signals, from the machine's monotonic clock (platform/pc/timer.h):
// the vertical retrace of the VGA at 70 Hz and the horizontal blanking intervals at
// 31.47 kHz. Every wait sleeps; none spins.
#pragma once

#include <cstdint>

namespace pc {

constexpr uint32_t kRetraceHz = 70;
constexpr uint64_t kFrameNanoseconds = 1000000000 / kRetraceHz;
constexpr uint32_t kHorizontalHz = 31469;
// How long the vertical retrace lasts at the start of every frame (about 45 of the 449 lines).
constexpr uint64_t kRetraceNanoseconds = kFrameNanoseconds / 10;

// Number of the frame now running (frames counted from the clock's start).
uint64_t FrameNumber();
// True while the vertical retrace runs (bit 3 of input status 3DAh).
bool InVerticalRetrace();

// Sleeps until the start of the next vertical retrace (never returns in the middle of one),
// then runs the retrace hooks (the VGA's presenter shows the frame). The before-wait hooks
// run first, as before any wait.
void WaitRetrace();
// Retraces waited for since the program started (for tests and statistics).
uint64_t RetracesWaited();

// Hooks that run at every retrace that WaitRetrace returns at, in the order added.
using RetraceHook = void (*)();
void AddRetraceHook(RetraceHook hook);
void RemoveRetraceHook(RetraceHook hook);

// Sleeps until the count-th next start of a horizontal blanking interval (480 of them are
// about 15 ms). The before-wait hooks run first.
void WaitHorizontalBlanks(uint32_t count);

}  // namespace pc
