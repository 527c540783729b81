/*
 * Checks the retrace and line waits on a virtual clock, which makes the times exact; each test
 * switches it on and gives the real clock back afterwards.
 */
#include "platform/pc/retrace.h"

#include <gtest/gtest.h>

#include "platform/pc/timer.h"

namespace {

int hookCalls = 0;
void CountHook() {
  ++hookCalls;
}

class RetraceTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::UseVirtualClockForTest(); }
  void TearDown() override { pc::UseRealClockForTest(); }
};

TEST_F(RetraceTest, WaitRetraceReturnsAtTheStartOfTheNextFrame) {
  pc::AdvanceVirtualClock(pc::kFrameNanoseconds / 2);
  const uint64_t frame = pc::FrameNumber();
  pc::WaitRetrace();
  EXPECT_EQ(pc::FrameNumber(), frame + 1);
  EXPECT_EQ(pc::ClockNanoseconds() % pc::kFrameNanoseconds, 0u);
  EXPECT_TRUE(pc::InVerticalRetrace());
  // Called while a retrace runs, it waits for the next one.
  pc::WaitRetrace();
  EXPECT_EQ(pc::FrameNumber(), frame + 2);
}

// The first wait puts the start on the frame grid. 70 frames of 14285714 ns are 20 ns short of a
// second, hence the tolerance.
TEST_F(RetraceTest, SeventyFramesTakeOneSecond) {
  pc::WaitRetrace();
  const uint64_t start = pc::ClockNanoseconds();
  const uint64_t waited = pc::RetracesWaited();
  for (int i = 0; i < 70; ++i) pc::WaitRetrace();
  EXPECT_EQ(pc::RetracesWaited() - waited, 70u);
  EXPECT_NEAR(static_cast<double>(pc::ClockNanoseconds() - start), 1e9, 1e3);
}

TEST_F(RetraceTest, HooksRunAtEachRetraceUntilRemoved) {
  hookCalls = 0;
  pc::AddRetraceHook(CountHook);
  pc::AddRetraceHook(CountHook);  // once only
  pc::WaitRetrace();
  pc::WaitRetrace();
  pc::RemoveRetraceHook(CountHook);
  pc::WaitRetrace();
  // Two waits with the hook in place; a double entry would give 4, a failed removal 3.
  EXPECT_EQ(hookCalls, 2);
}

TEST_F(RetraceTest, FourHundredEightyHorizontalBlanksAreAbout15Ms) {
  const uint64_t start = pc::ClockNanoseconds();
  pc::WaitHorizontalBlanks(480);
  const double ms = (pc::ClockNanoseconds() - start) / 1e6;
  // 480 / 31469 s is 15.253 ms, less up to one line (0.032 ms) when starting between two line
  // starts.
  EXPECT_GT(ms, 15.2);
  EXPECT_LT(ms, 15.3);
}

}  // namespace
