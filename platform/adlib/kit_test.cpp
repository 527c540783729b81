/*
 * Drives the kit through its public functions and checks chip registers, channel levels and
 * interrupt vectors. Most tests plug in a HandCard and run each tick by hand, so levels can be
 * compared exactly. The last two let the kit choose its own card, and take their ticks from a
 * virtual clock and from a sound device.
 */
#include "platform/adlib/kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/adlib/levels.h"
#include "platform/adlib/test_support.h"
#include "platform/adlib/ticks.h"
#include "platform/pc/timer.h"

namespace adlib {
namespace {

using test::HandCard;

// Channel 0 plays a loud note (level 15) on the first tick; channel 3 one of level 10.
std::vector<uint8_t> TwoNotes() {
  test::ModuleSpec spec;
  spec.noteOn[0] = true;
  spec.noteOn[3] = true;
  spec.modLevel[3] = 24;
  spec.carLevel[3] = 24;
  return test::MakeModule(spec);
}

std::array<uint8_t, 9> Levels() {
  uint8_t block[kStatusBytes];
  Status(block);
  std::array<uint8_t, 9> levels{};
  std::copy(block + kStatusLevels, block + kStatusLevels + 9, levels.begin());
  return levels;
}

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<HandCard>();
    // The kit owns the card and destroys it at the next UseCardForTest, so a test that calls that
    // must not use this pointer afterwards.
    card = owned.get();
    UseCardForTest(std::move(owned));
  }
  void TearDown() override {
    UseCardForTest(nullptr);
    pc::UseRealClockForTest();
    unsetenv("ZARN_ADLIB");
  }
  HandCard* card = nullptr;
  std::vector<uint8_t> module = TwoNotes();
};

TEST_F(KitTest, StartInitialisesTheChipAndTicksGiveTheLevels) {
  EXPECT_EQ(Detect(), kAdlibPort);
  Start(module.data(), module.size());
  EXPECT_TRUE(Playing());
  // rfind from position 0 matches only at the start of the log: init has to come before any
  // register write.
  EXPECT_EQ(card->chip.log.rfind("init\n", 0), 0u);
  EXPECT_EQ(card->chip.regs[0x01], 0x20);  // waveforms enabled
  EXPECT_EQ(Levels()[0], kSilent);
  card->Tick();
  // Both operators at attenuation 0 give 128 div 8 = 16, capped at 15.
  EXPECT_EQ(Levels()[0], 15);
  EXPECT_EQ(Levels()[3], 10);  // (128 - 24 - 24) div 8
  EXPECT_EQ(Levels()[1], kSilent);
  card->Tick();
  EXPECT_EQ(Levels()[0], 14);
  uint8_t block[kStatusBytes];
  Status(block);
  for (int i = 0; i < kStatusBytes; ++i) {
    if (i < kStatusLevels || i >= kStatusLevels + 9) {
      EXPECT_EQ(block[i], 0) << i;
    }
  }
}

TEST_F(KitTest, StopEndsTheTicksAndSilencesEveryChannel) {
  Start(module.data(), module.size());
  card->Tick();
  // The key must be on before Stop, or the key-off checks below would prove nothing.
  ASSERT_TRUE(card->chip.regs[0xB0] & 0x20);
  Stop();
  EXPECT_FALSE(Playing());
  EXPECT_EQ(card->tick, nullptr);
  for (int c = 0; c < 9; ++c) EXPECT_FALSE(card->chip.regs[0xB0 + c] & 0x20) << c;
  EXPECT_EQ(card->chip.regs[0x43], 63);
}

TEST_F(KitTest, StartWhilePlayingBeginsAgain) {
  Start(module.data(), module.size());
  card->Tick();
  card->Tick();
  Start(module.data(), module.size());
  // Loading again resets the levels at once, before any tick of the new tune.
  EXPECT_EQ(Levels()[0], kSilent);
  card->Tick();
  EXPECT_EQ(Levels()[0], 15);
}

TEST_F(KitTest, FadeAttenuatesOneStepPerTick) {
  Start(module.data(), module.size());
  card->Tick();
  Fade();
  for (int t = 1; t <= 5; ++t) {
    card->Tick();
    // The carrier starts at attenuation 0 and each tick ends by adding a step, so after tick t the
    // register holds t.
    EXPECT_EQ(card->chip.regs[0x43] & 63, t);
  }
  // 5 + 70 ticks is more than the 63 steps of a fade, so this also checks that it stops at the
  // limit.
  for (int t = 0; t < 70; ++t) card->Tick();
  EXPECT_EQ(card->chip.regs[0x43] & 63, 63);
  EXPECT_TRUE(Playing());  // unheard until stopped
}

TEST_F(KitTest, AModuleAdPlugRefusesPlaysNothing) {
  const std::vector<uint8_t> junk(100, 0);
  Start(junk.data(), junk.size());
  EXPECT_FALSE(Playing());
  EXPECT_EQ(card->tick, nullptr);
}

TEST_F(KitTest, WithoutACardTheTuneRunsOnTheUserTick) {
  pc::UseVirtualClockForTest();
  UseCardForTest(nullptr);
  // Set before Detect, which reads it when it chooses a card.
  setenv("ZARN_ADLIB", "none", 1);
  const pc::InterruptHandler before = pc::GetInterruptVector(pc::kUserTickInterrupt);
  EXPECT_EQ(Detect(), std::nullopt);
  Start(module.data(), module.size());
  EXPECT_NE(pc::GetInterruptVector(pc::kUserTickInterrupt), before);
  pc::AdvanceVirtualClock(3 * pc::kTickNanoseconds);
  // The first tick starts the note at 15 and the next two take one off each: 15, 14, 13.
  EXPECT_EQ(Levels()[0], 13);
  // Held ticks wait for the release, as a pending interrupt waits for sti.
  HoldTicks();
  pc::AdvanceVirtualClock(2 * pc::kTickNanoseconds);
  EXPECT_EQ(Levels()[0], 13);
  ReleaseTicks();
  // Both held ticks run at the release, not just one: 13 - 2 = 11.
  EXPECT_EQ(Levels()[0], 11);
  Stop();
  EXPECT_EQ(pc::GetInterruptVector(pc::kUserTickInterrupt), before);
  pc::AdvanceVirtualClock(2 * pc::kTickNanoseconds);
  // Stop leaves the levels as they stood, and with the vector restored no tick ages them.
  EXPECT_EQ(Levels()[0], 11);
}

// SDL's dummy sound driver counts as a card: the tune plays on the device's own thread.
TEST_F(KitTest, ASoundDeviceIsACardAndPlays) {
  UseCardForTest(nullptr);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(Detect(), kAdlibPort);
  Start(module.data(), module.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Ticks come in real time from another thread, so wait for the first note, but give up after
  // five seconds.
  while (Levels()[0] == kSilent && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One snapshot for both channels: two calls could fall on either side of a tick and break the
  // difference of 15 - 10 = 5.
  const std::array<uint8_t, 9> levels = Levels();
  EXPECT_LE(levels[0], 15);
  EXPECT_EQ(levels[3], levels[0] - 5);
  Stop();
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace adlib
