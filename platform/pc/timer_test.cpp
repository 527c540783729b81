/*
 * Checks tick delivery through the two timer vectors, on the virtual clock, where ticks run on the
 * test's own thread, and on the real timer thread. Handlers put into the vectors count their
 * calls, and the tests compare those counts with the time passed. The fixture saves both vectors
 * and puts them back, since they are shared by the whole process.
 */
#include "platform/pc/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Atomic because the timer thread may count while the test reads.
std::atomic<int> userTicks{0};
void CountUserTick() {
  ++userTicks;
}

std::atomic<int> ownTicks{0};
pc::InterruptHandler previousTimer = nullptr;
void ChainedTimerHandler() {
  ++ownTicks;
  previousTimer();
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTimer = pc::GetInterruptVector(pc::kTimerInterrupt);
    savedUser = pc::GetInterruptVector(pc::kUserTickInterrupt);
    userTicks = 0;
    ownTicks = 0;
  }
  void TearDown() override {
    // Vectors go back before the real clock does: on the virtual clock, setting one starts no
    // timer thread.
    pc::EnableInterrupts();
    pc::SetInterruptVector(pc::kTimerInterrupt, savedTimer);
    pc::SetInterruptVector(pc::kUserTickInterrupt, savedUser);
    pc::UseRealClockForTest();
  }
  pc::InterruptHandler savedTimer = nullptr, savedUser = nullptr;
};

TEST_F(TimerTest, VirtualTicksRunTheChainAtTheTimerRate) {
  pc::UseVirtualClockForTest();
  pc::SetInterruptVector(pc::kUserTickInterrupt, CountUserTick);
  // Read before the next line replaces it, or the handler would chain to itself.
  previousTimer = pc::GetInterruptVector(pc::kTimerInterrupt);
  pc::SetInterruptVector(pc::kTimerInterrupt, ChainedTimerHandler);
  const uint32_t bios = pc::BiosTickCount();
  // 1193182 / 65536 Hz: 182 ticks in ten seconds.
  for (int ms = 0; ms < 10000; ++ms) pc::AdvanceVirtualClock(1000000);
  // 10 s / 54.9 ms is 182.07, so the phase left by earlier tests can make it 183.
  EXPECT_NEAR(ownTicks, 182, 1);
  EXPECT_EQ(userTicks, ownTicks);  // the BIOS handler behind ours raises the user tick
  EXPECT_EQ(pc::BiosTickCount() - bios, static_cast<uint32_t>(ownTicks));
}

TEST_F(TimerTest, TicksWaitWhileInterruptsAreDisabled) {
  pc::UseVirtualClockForTest();
  pc::SetInterruptVector(pc::kUserTickInterrupt, CountUserTick);
  pc::DisableInterrupts();
  pc::DisableInterrupts();  // cli twice is still one flag
  EXPECT_TRUE(pc::InterruptsDisabled());
  // Exactly three ticks fall due from any phase; they are held back until the enable below.
  pc::AdvanceVirtualClock(3 * pc::kTickNanoseconds);
  EXPECT_EQ(userTicks, 0);
  pc::EnableInterrupts();
  EXPECT_FALSE(pc::InterruptsDisabled());
  EXPECT_EQ(userTicks, 3);
}

TEST_F(TimerTest, TimerThreadTicksAndHonoursTheInterruptLock) {
  pc::SetInterruptVector(pc::kUserTickInterrupt, CountUserTick);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const int running = userTicks;
  // About 7 ticks are due in 400 ms; the bounds allow for late wake-ups.
  EXPECT_GE(running, 3);
  EXPECT_LE(running, 9);
  pc::DisableInterrupts();
  const int before = userTicks;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(userTicks, before);  // no handler inside a disabled section
  pc::EnableInterrupts();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_GT(userTicks, before);
}

TEST_F(TimerTest, OnlyTheTimerVectorsExist) {
  EXPECT_EQ(pc::GetInterruptVector(0x09), nullptr);
  pc::SetInterruptVector(pc::kTimerInterrupt, nullptr);  // refused: the timer needs a handler
  EXPECT_NE(pc::GetInterruptVector(pc::kTimerInterrupt), nullptr);
}

}  // namespace
