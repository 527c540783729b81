#include "intro/intro.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "console/console.h"
#include "intro/art.h"
#include "intro/cube.h"
#include "platform/pc/pc.h"
#include "platform/pc/retrace.h"
#include "platform/pc/timer.h"
#include "platform/vgahw/vgahw.h"

namespace {

struct Exit {
  int code;
};
[[noreturn]] void ThrowExit(int code) {
  throw Exit{code};
}

// What a test does at every retrace: push keys, watch the state.
std::function<void()> script;
void RunScript() {
  if (script) script();
}

class IntroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("ZARN_ADLIB", "none", 1);  // no sound from the tests
    pc::UseVirtualClockForTest();
    pc::SetTerminateHandlerForTest(ThrowExit);
    intro::ResetIntro();
    while (console::KeyPressed()) console::ReadKey();
    originalTimer = pc::GetInterruptVector(pc::kTimerInterrupt);
    pc::AddRetraceHook(RunScript);
  }
  void TearDown() override {
    pc::RemoveRetraceHook(RunScript);
    script = nullptr;
  }
  int Run() {
    try {
      intro::RunIntro();
    } catch (const Exit& e) {
      return e.code;
    }
  }
  // Whether the text cell (column, row 0-2) of the picture holds any glyph pixel.
  static bool CellDrawn(int column, int row) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        if (intro::cube.picture[(intro::kTextRowY[row] + y) * 320 + column * 16 + x] != 0)
          return true;
      }
    }
    return false;
  }
  pc::InterruptHandler originalTimer = nullptr;
};

TEST_F(IntroTest, StartUpWaitsThenLoadsThePalette) {
  const uint64_t before = pc::RetracesWaited();
  intro::StartUp();
  EXPECT_EQ(pc::RetracesWaited() - before, 99u);
  EXPECT_EQ(vgahw::Mode(), 0x13);
  EXPECT_FALSE(pc::CursorVisible());
  const vgahw::Rgb white = vgahw::DacEntry(255), red70 = vgahw::DacEntry(70),
                   red100 = vgahw::DacEntry(100), logo = vgahw::DacEntry(220),
                   cube = vgahw::DacEntry(30);
  EXPECT_EQ(white.red + white.green + white.blue, 189);
  EXPECT_EQ(red70.red, 2);
  EXPECT_EQ(red100.red, 62);
  EXPECT_EQ(red100.blue, 0);
  EXPECT_EQ(logo.red, intro::kPaletteArt[220 * 3]);
  EXPECT_EQ(logo.blue, intro::kPaletteArt[220 * 3 + 2]);
  EXPECT_EQ(cube.blue, 10);  // the cube's ramp replaces 1-63
  EXPECT_EQ(intro::cube.picture[100 * 320 + 150], intro::kPictureArt[100 * 320 + 150]);
}

TEST_F(IntroTest, TickHookCountsAndChainsToTheBiosHandler) {
  intro::HookTimer();
  EXPECT_EQ(pc::GetInterruptVector(pc::kTimerInterrupt), intro::TickHandler);
  intro::pageTiming.tickCount.store(0);
  const uint32_t bios = pc::BiosTickCount();
  pc::AdvanceVirtualClock(10 * pc::kTickNanoseconds);
  EXPECT_EQ(intro::pageTiming.tickCount.load(), 10);
  EXPECT_EQ(pc::BiosTickCount() - bios, 10u);  // the clock behind keeps running
  intro::UnhookTimer();
  EXPECT_EQ(pc::GetInterruptVector(pc::kTimerInterrupt), originalTimer);
  EXPECT_FALSE(intro::pageTiming.timerHooked);
  pc::AdvanceVirtualClock(3 * pc::kTickNanoseconds);
  EXPECT_EQ(intro::pageTiming.tickCount.load(), 10);
}

TEST_F(IntroTest, EscapeDuringTheFirstRevealEndsAtOnceWithOne) {
  const uint64_t start = pc::RetracesWaited();
  uint64_t pushedAt = 0;
  script = [&] {
    // The start-up waits 99 retraces; ten frames later the first row is being revealed.
    if (pushedAt == 0 && pc::RetracesWaited() - start == 99 + 10) {
      pc::PushKey(27, 1);
      pushedAt = pc::RetracesWaited();
    }
  };
  EXPECT_EQ(Run(), 1);
  ASSERT_NE(pushedAt, 0u);
  // The next pacing pass reads it; then the 64 retraces of the fade.
  EXPECT_LE(pc::RetracesWaited() - pushedAt, 2u + 64u);
  EXPECT_EQ(pc::GetInterruptVector(pc::kTimerInterrupt), originalTimer);
  EXPECT_FALSE(intro::pageTiming.timerHooked);
  EXPECT_EQ(vgahw::Mode(), 3);
  for (int i = 0; i < 256; ++i) {
    const vgahw::Rgb c = vgahw::DacEntry(static_cast<uint8_t>(i));
    ASSERT_EQ(c.red | c.green | c.blue, 0);
  }
  EXPECT_TRUE(CellDrawn(4, 1) || !CellDrawn(19, 1));  // the reveal had not got far
}

TEST_F(IntroTest, EscapeDuringTheDisplayTimeTakesEffectAtTheWipe) {
  uint64_t pushedAt = 0;
  bool waitingThroughDisplay = true;
  script = [&] {
    if (pushedAt == 0 && intro::pageTiming.timerHooked) {
      pc::PushKey(27, 1);
      pushedAt = pc::RetracesWaited();
    } else if (pushedAt != 0 && intro::pageTiming.tickCount.load() <= intro::pageShowTicks &&
               intro::pageTiming.timerHooked) {
      waitingThroughDisplay &= console::KeyPressed();
    }
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(waitingThroughDisplay);
  // About 41 ticks of display at 70 frames a second, then the first pass of the wipe.
  const uint64_t frames = pc::RetracesWaited() - pushedAt - 64;
  EXPECT_GE(frames, 150u);
  EXPECT_LE(frames, 160u);
  EXPECT_EQ(pc::GetInterruptVector(pc::kTimerInterrupt), originalTimer);
  // The wipe had cleared only the first cell of the top row.
  EXPECT_TRUE(CellDrawn(6, 0));  // "B" of "Beware"
  EXPECT_TRUE(CellDrawn(2, 1));  // "T" of "Thiz"
}

TEST_F(IntroTest, OtherKeysAreDroppedByTheNextPacingPass) {
  enum { kReveal, kDisplay, kLater } phase = kReveal;
  const uint64_t start = pc::RetracesWaited();
  bool keptThroughDisplay = true, droppedInWipe = false;
  int pushes = 0;
  script = [&] {
    if (phase == kReveal && pc::RetracesWaited() - start == 99 + 5) {
      pc::PushKey('x', 45);  // during a reveal: dropped at once
      ++pushes;
    } else if (phase == kReveal && intro::pageTiming.timerHooked) {
      phase = kDisplay;
      pc::PushKey('x', 45);
      pc::PushKey(0, 72);  // an extended key: both of its codes go
      ++pushes;
    } else if (phase == kDisplay && intro::pageTiming.tickCount.load() <= intro::pageShowTicks) {
      keptThroughDisplay &= console::KeyPressed();
    } else if (phase == kDisplay) {
      phase = kLater;
    } else if (phase == kLater && !droppedInWipe) {
      droppedInWipe = !console::KeyPressed();
      if (droppedInWipe) pc::PushKey(27, 1);  // now leave
    }
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(pushes, 2);
  EXPECT_TRUE(keptThroughDisplay);
  EXPECT_TRUE(droppedInWipe);
}

// Tells when the last pause of the first cycle runs: page 26 is timed and its count has
// started again after the display time and the wipe.
struct PageWatch {
  uint32_t firstPage = intro::pageTiming.pagesShown;
  uint16_t highestTick = 0;
  uint32_t Page() const { return intro::pageTiming.pagesShown - firstPage; }
  bool InLastPause() {
    if (Page() != 26 || !intro::pageTiming.timerHooked) return false;
    const uint16_t ticks = intro::pageTiming.tickCount.load();
    if (ticks > highestTick) highestTick = ticks;
    return highestTick > intro::pageShowTicks && ticks <= intro::pagePauseTicks;
  }
};

TEST_F(IntroTest, KeysHeldAllTheTimeEndTheFirstCycleWithZero) {
  PageWatch counter;
  bool hookOnlyWhileTimed = true;
  script = [&] {
    counter.InLastPause();
    pc::PushKey('x', 45);
    // The tick hook is in place exactly while a page is timed, never during a reveal.
    const pc::InterruptHandler now = pc::GetInterruptVector(pc::kTimerInterrupt);
    hookOnlyWhileTimed &=
        now == (intro::pageTiming.timerHooked ? intro::TickHandler : originalTimer);
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(counter.Page(), 26u);
  EXPECT_TRUE(hookOnlyWhileTimed);
  EXPECT_EQ(pc::GetInterruptVector(pc::kTimerInterrupt), originalTimer);
}

TEST_F(IntroTest, EscapeInTheLastPauseEndsTheCycleWithZero) {
  PageWatch counter;
  bool pushed = false;
  script = [&] {
    if (counter.InLastPause() && !pushed) {
      pc::PushKey(27, 1);
      pushed = true;
    }
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(pushed);
  EXPECT_EQ(counter.Page(), 26u);
  // After page 25 the rows stayed blank for page 26.
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(CellDrawn(9, row));
}

}  // namespace
