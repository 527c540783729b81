#include "platform/adlib/levels.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/adlib/test_support.h"

namespace adlib {
namespace {

struct Write {
  int reg, val;
};

// Ticks of register writes; the levels of one channel after each tick.
struct LevelCase {
  const char* name;
  std::vector<std::vector<Write>> ticks;
  int channel;
  std::vector<int> levels;
};

class LevelTapTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTapTest, LevelsFollowNotesAndAge) {
  const LevelCase& c = GetParam();
  test::RecordingChip chip;
  LevelTap tap(&chip);
  std::vector<int> seen;
  for (const auto& tick : c.ticks) {
    tap.BeginTick();
    for (const Write& w : tick) tap.write(w.reg, w.val);
    tap.EndTick();
    seen.push_back(tap.Levels()[c.channel]);
  }
  EXPECT_EQ(seen, c.levels);
}

const std::vector<Write> kLoud = {{0x40, 0}, {0x43, 0}, {0xB0, 0x31}};
const std::vector<Write> kNone = {};

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelTapTest,
    ::testing::Values(
        LevelCase{"NeverPlayed", {kNone, kNone, {{0x43, 0}}}, 0, {255, 255, 255}},
        // A loud note gives 15 and one less per tick; after 0 comes silence.
        LevelCase{"LoudNoteShrinks",
                  {kLoud, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                   kNone, kNone, kNone, kNone, kNone, kNone, kNone},
                  0,
                  {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 255, 255}},
        // (128 - 20 - 44) div 8 = 8; the levels set after the key-on count too.
        LevelCase{"TotalLevelsOfBothOperators",
                  {{{0xB4, 0x20}, {0x49, 20}, {0x4C, 0x40 | 44}}, kNone},
                  4,
                  {8, 7}},
        LevelCase{"QuietestNote", {{{0x52, 63}, {0x55, 63}, {0xB8, 0x20}}}, 8, {0}},
        // A slide rewrites the frequency with the key still on: no new note.
        LevelCase{"SlideIsNoNote", {kLoud, {{0xA0, 0x50}, {0xB0, 0x31}}, kNone}, 0, {15, 14, 13}},
        // Key off and on again within one tick is a new note.
        LevelCase{
            "RetriggerInOneTick", {kLoud, kNone, {{0xB0, 0x11}, {0xB0, 0x31}}}, 0, {15, 14, 15}},
        LevelCase{"KeyOffKeepsAgeing", {kLoud, {{0xB0, 0x11}}, kNone}, 0, {15, 14, 13}},
        LevelCase{"OtherChannelUntouched", {kLoud, kNone}, 1, {255, 255}},
        // In rhythm mode the drums are keyed in BDh: the bass drum is channel 6.
        LevelCase{"RhythmBassDrum",
                  {{{0x50, 0}, {0x53, 0}, {0xBD, 0x30}}, kNone, {{0xBD, 0x20}, {0xBD, 0x30}}},
                  6,
                  {15, 14, 15}},
        LevelCase{"RhythmHiHat", {{{0x51, 8}, {0x54, 8}, {0xBD, 0x21}}}, 7, {14}},
        LevelCase{"DrumBitsWithoutRhythmMode", {{{0xBD, 0x10}}}, 6, {255}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(LevelTap, WritesReachTheChipUnchanged) {
  test::RecordingChip chip;
  LevelTap tap(&chip);
  tap.init();
  tap.write(0x20, 0x21);
  tap.write(0x43, 0x85);
  tap.write(0xB0, 0x31);
  EXPECT_EQ(chip.log, "init\n20 <- 21\n43 <- 85\nb0 <- 31\n");
}

TEST(LevelTap, FadeAddsOneStepPerTickToWhatIsHeard) {
  test::RecordingChip chip;
  LevelTap tap(&chip);
  tap.write(0x40, 10);    // channel 0's modulator, FM: not heard, not faded
  tap.write(0x43, 0x80);  // its carrier, scaling bits kept
  tap.write(0xC1, 1);     // channel 1 adds its operators
  tap.write(0x41, 5);
  tap.StartFade();
  for (int i = 0; i < 3; ++i) {
    tap.BeginTick();
    tap.EndTick();
  }
  EXPECT_EQ(chip.regs[0x43], 0x80 | 3);
  EXPECT_EQ(chip.regs[0x40], 10);
  EXPECT_EQ(chip.regs[0x41], 5 + 3);
  tap.write(0x43, 20);  // the player's own writes are faded as they pass
  EXPECT_EQ(chip.regs[0x43], 23);
  for (int i = 0; i < 100; ++i) {
    tap.BeginTick();
    tap.EndTick();
  }
  EXPECT_EQ(tap.FadeStep(), kFadeSteps);
  EXPECT_EQ(chip.regs[0x43], 63);
  EXPECT_EQ(chip.regs[0x4B], 63);  // channel 3's carrier, never written, is faded too
}

}  // namespace
}  // namespace adlib
