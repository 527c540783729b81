#include "intro/intro.h"

#include "console/console.h"
#include "intro/art.h"
#include "intro/cube.h"
#include "intro/font.h"
#include "intro/pages.h"
#include "intro/tune.h"
#include "platform/pc/pc.h"
#include "vga/music.h"
#include "vga/stars.h"
#include "vga/vga.h"

namespace intro {

PageTiming pageTiming;

namespace {

// The background lives in the program image; the page text is drawn into it.
alignas(vga::kSegmentAlignment) uint8_t pictureSegment[vga::kSegmentBytes];

constexpr char kBlankRow[] = "                    ";
constexpr uint8_t kEscape = 27;

// The tune, handed to the player by address.
const uint8_t* const musicModule = kTuneArt;

void DrawRow(const char* text, uint16_t y) {
  DrawTextLine(text, 20, 0, y, cube.picture, true, 2);
}

[[noreturn]] void HeapOverflow() {
  // The run time's answer to a failed allocation: error 203, still in mode 13h.
  console::WriteLine("Runtime error 203");
  pc::Terminate(203);
}

}  // namespace

void ResetIntro() {
  // Stored one by one: the two shared with the interrupt are atomic, so the struct is not
  // assigned whole.
  pageTiming.tickCount.store(0);
  pageTiming.savedTimerVector.store(nullptr);
  pageTiming.timerHooked = false;
  pageTiming.pagesShown = 0;
  ResetCube();
  vga::ResetStars();
  vga::ResetMusic();
}

void TickHandler() {
  pageTiming.tickCount.fetch_add(1, std::memory_order_relaxed);
  // The BIOS handler behind keeps the clock and the user tick (the music) running.
  const pc::InterruptHandler previous = pageTiming.savedTimerVector.load();
  if (previous != nullptr) previous();
}

void HookTimer() {
  pageTiming.savedTimerVector.store(pc::GetInterruptVector(pc::kTimerInterrupt));
  pc::SetInterruptVector(pc::kTimerInterrupt, TickHandler);
  pageTiming.timerHooked = true;
}

void UnhookTimer() {
  pc::SetInterruptVector(pc::kTimerInterrupt, pageTiming.savedTimerVector.load());
  pageTiming.timerHooked = false;
}

void ShutDown(uint8_t exitCode) {
  vga::MusicStop(false, 0);
  vga::FadeToBlack();
  vga::SetVideoMode(3);
  pc::Terminate(exitCode);
}

void PacedFrames(uint16_t n) {
  const uint32_t passes = n == 0 ? 1 : n;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    if (console::KeyPressed() && console::ReadKey() == kEscape) {
      if (pageTiming.timerHooked) UnhookTimer();
      ShutDown(1);
    }
    vga::FlushKeys();
    FrameStep();
  }
}

void ShowPage() {
  ++pageTiming.pagesShown;
  HookTimer();
  pageTiming.tickCount.store(0);
  do {
    FrameStep();
  } while (pageTiming.tickCount.load() <= pageShowTicks);
  for (uint16_t y : kTextRowY) DrawRow(kBlankRow, y);
  pageTiming.tickCount.store(0);
  do {
    FrameStep();
  } while (pageTiming.tickCount.load() <= pagePauseTicks);
  UnhookTimer();
}

void StartUp() {
  console::ClearScreen();
  pc::SetCursorType(0x2020);
  vga::MusicInit(musicModule, kTuneArtSize, "Adlib-card...", "found!", "buy one!");
  vga::WaitFrames(100);
  vga::SetVideoMode(0x13);
  CopyImage(kPictureArt, pictureSegment);
  cube.picture = pictureSegment;
  if (cube.backBuffer == nullptr) cube.backBuffer = vga::AllocateImage();
  if (cube.backBuffer == nullptr) HeapOverflow();
  for (int i = 0; i <= 254; ++i) {
    vga::SetDacColor(static_cast<uint8_t>(i), kPaletteArt[i * 3], kPaletteArt[i * 3 + 1],
                     kPaletteArt[i * 3 + 2]);
  }
  vga::SetDacColor(255, 63, 63, 63);
  for (int k = 0; k <= 30; ++k) {
    vga::SetDacColor(static_cast<uint8_t>(70 + k), static_cast<uint8_t>(2 + 2 * k), 0, 0);
  }
  vga::MusicStart();
  InitCube();
  vga::InitStars(3, 300, 2, 1, 60);
}

void RunPageCycle() {
  for (const Page& page : kPages) {
    for (int r = 0; r < 3; ++r) {
      if (page.rows[r] != nullptr) DrawRow(page.rows[r], kTextRowY[r]);
    }
    ShowPage();
  }
  ShowPage();  // page 26: the rows stay blank for one more round
}

void RunIntro() {
  StartUp();
  // PacedFrames drops earlier keys, so the key that ends the loop is one left from the last pause;
  // even Escape gives exit code 0 there.
  do {
    RunPageCycle();
  } while (!console::KeyPressed());
  ShutDown(0);
}

}  // namespace intro
