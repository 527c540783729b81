// The intro's main sequence: start-up on the text screen, mode 13h with the palette, the
// endless cycle of text pages timed by a hook on the timer interrupt, the key handling and the
// way out through the fade to black and the text mode.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/pc/timer.h"

namespace intro {

// The page timing's state, all of it. The counter and the vector are shared with the timer
// interrupt.
struct PageTiming {
  // Counted by TickHandler on every timer interrupt while the hook is installed.
  std::atomic<uint16_t> tickCount{0};
  std::atomic<pc::InterruptHandler> savedTimerVector{nullptr};
  bool timerHooked = false;
  // ShowPage calls so far (26 a cycle), for tests and statistics.
  uint32_t pagesShown = 0;
};
extern PageTiming pageTiming;
constexpr uint16_t pageShowTicks = 40;
constexpr uint16_t pagePauseTicks = 8;

// The three text rows of a page.
constexpr uint16_t kTextRowY[3] = {149, 166, 183};

// Start-up, then the page cycle until a key waits at the end of a cycle; ends the program
// (exit code 0, or 1 after Escape).
[[noreturn]] void RunIntro();

// The whole intro's state back as at program start: the page timing, the frame (ResetCube),
// the stars and the music. For tests and benchmarks; the timer hook must be out.
void ResetIntro();

// Steps of RunIntro, for tests.
void StartUp();
void RunPageCycle();  // one cycle: pages 1-25 and the blank page 26

// The drawn page stays for the display time, the rows are wiped and a blank pause follows.
void ShowPage();
// n animation frames (0 runs one), handling keys before each: Escape ends the program.
void PacedFrames(uint16_t n);
void HookTimer();
void UnhookTimer();
void TickHandler();
// Music off, fade to black, text mode, end of the program with exitCode.
[[noreturn]] void ShutDown(uint8_t exitCode);

}  // namespace intro
