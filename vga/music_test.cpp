#include "vga/music.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "platform/adlib/kit.h"
#include "platform/adlib/test_support.h"
#include "platform/adlib/ticks.h"
#include "platform/pc/pc.h"

namespace {

using adlib::test::HandCard;

// Channel c's note has level 15 - c (channel 8 none).
std::vector<uint8_t> StaircaseModule() {
  adlib::test::ModuleSpec spec;
  for (int c = 0; c < 8; ++c) {
    spec.noteOn[c] = true;
    // A larger value gives a quieter note: channel 0 gets 4 and starts at level 15, channel 7 gets
    // 32 and starts at level 8.
    spec.modLevel[c] = spec.carLevel[c] = static_cast<uint8_t>(4 * c + 4);
  }
  return adlib::test::MakeModule(spec);
}

class MusicTest : public ::testing::Test {
 protected:
  void UseCard(bool answers) {
    auto owned = std::make_unique<HandCard>(answers);
    card = owned.get();
    adlib::UseCardForTest(std::move(owned));
  }
  void SetUp() override {
    UseCard(true);
    vga::ResetMusic();
    pc::SetVideoSize(80, 25);
    target.assign(vga::kSegmentBytes, 0);
  }
  void TearDown() override {
    adlib::ReleaseTicks();
    adlib::UseCardForTest(nullptr);
  }
  std::string ScreenRow(int row) {
    std::string text;
    for (int col = 0; col < 80; ++col) text += static_cast<char>(pc::VideoCell(col, row).ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  uint8_t Pixel(int x, int y) { return target[y * 320 + x]; }

  HandCard* card = nullptr;
  std::vector<uint8_t> module = StaircaseModule();
  std::vector<uint8_t> target;
};

// The start-up line as the card answers; the player is set up and starts either way.
struct InitCase {
  const char* name;
  bool answers;
  const char* line;
  int cursorRow, cursorColumn;  // "buy one!" leaves the line open
};

class MusicInitTest : public MusicTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(MusicInitTest, CompletesTheLineAndSetsUpThePlayer) {
  const InitCase& c = GetParam();
  UseCard(c.answers);
  console::ClearScreen();
  vga::MusicInit(module.data(), module.size(), "Adlib-card...", "found!", "buy one!");
  EXPECT_EQ(ScreenRow(0), c.line);
  EXPECT_EQ(pc::CursorRow(), c.cursorRow);
  EXPECT_EQ(pc::CursorColumn(), c.cursorColumn);
  EXPECT_EQ(vga::music.adlibPresent, c.answers);
  EXPECT_EQ(vga::music.player.module, module.data());
  EXPECT_FALSE(vga::music.player.playing);
  vga::MusicStart();
  EXPECT_TRUE(vga::music.player.playing);
  EXPECT_EQ(card->starts, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MusicInitTest,
    ::testing::Values(InitCase{"WithACardEndsTheLineWithFound", true, "Adlib-card...found!", 1, 0},
                      InitCase{"WithoutACardLeavesTheLineOpen", false, "Adlib-card...buy one!", 0,
                               21}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST_F(MusicTest, PlayerGuards) {
  vga::PlayerInit();
  vga::PlayerStart();  // no module: nothing
  EXPECT_EQ(card->starts, 0);
  vga::PlayerFade();  // not playing: nothing
  EXPECT_FALSE(vga::music.player.fading);
  vga::PlayerDone();  // neither playing nor fading: no kit call
  EXPECT_EQ(card->stops, 0);
  vga::PlayerSetModule(module.data(), module.size());
  vga::PlayerStart();
  vga::PlayerStart();  // playing already
  EXPECT_EQ(card->starts, 1);
  EXPECT_TRUE(adlib::TicksHeld()) << "held until the first frame's level bars";
  vga::PlayerFade();
  EXPECT_TRUE(vga::music.player.fading);
  EXPECT_FALSE(vga::music.player.playing);
  vga::PlayerDone();
  EXPECT_EQ(card->stops, 1);
  // A new module stops the one that plays.
  vga::PlayerStart();
  vga::PlayerSetModule(nullptr, 0);
  EXPECT_EQ(card->stops, 2);
  EXPECT_FALSE(vga::music.player.playing);
}

TEST_F(MusicTest, StopEndsTheMusicAndLetsTheTicksGo) {
  vga::MusicInit(module.data(), module.size(), "", "", "");
  vga::MusicStart();
  vga::MusicStop(false, 0);
  EXPECT_FALSE(adlib::Playing());
  EXPECT_FALSE(adlib::TicksHeld());
  EXPECT_FALSE(vga::music.player.playing);
}

TEST_F(MusicTest, StopWithAFadeDropsKeysFadesThenStops) {
  vga::MusicInit(module.data(), module.size(), "", "", "");
  vga::MusicStart();
  card->Tick();
  pc::PushKey('a', 30);
  vga::MusicStop(true, 3);
  EXPECT_FALSE(console::KeyPressed());
  EXPECT_EQ(card->stops, 1);
  EXPECT_FALSE(adlib::Playing());
  EXPECT_FALSE(vga::music.player.fading);
}

TEST_F(MusicTest, LevelBarsAreDrawnAsTheLevelsStand) {
  vga::MusicInit(module.data(), module.size(), "", "", "");
  vga::MusicStart();
  vga::DrawLevelBars(237, 83, target.data(), 70, vga::BarDirection::kLeftward);
  EXPECT_FALSE(adlib::TicksHeld()) << "the first bars let the ticks go";
  EXPECT_EQ(std::count(target.begin(), target.end(), 0), vga::kSegmentBytes)
      << "no bars before the first note";
  card->Tick();
  card->Tick();  // every level one below its start: channel c shows 14 - c
  vga::DrawLevelBars(237, 83, target.data(), 70, vga::BarDirection::kLeftward);
  vga::DrawLevelBars(71, 83, target.data(), 70, vga::BarDirection::kRightward);
  int drawn = 0;
  for (int i = 1; i <= 9; ++i) {
    const int level = i <= 8 ? 15 - i : 0, row = 83 + 2 * i + 1;
    for (int j = 1; j <= 48; ++j) {
      const uint8_t want = j <= level ? static_cast<uint8_t>(70 + j) : 0;
      ASSERT_EQ(Pixel(237 - j, row), want) << "left, channel " << i << " pixel " << j;
      ASSERT_EQ(Pixel(71 + j, row), want) << "right, channel " << i << " pixel " << j;
      drawn += want != 0 ? 2 : 0;
    }
  }
  EXPECT_EQ(std::count_if(target.begin(), target.end(), [](uint8_t v) { return v != 0; }), drawn);
  EXPECT_EQ(vga::music.levelBlock[18], 14);
  EXPECT_EQ(vga::music.levelBlock[26], 255);
}

TEST_F(MusicTest, BothGroupsOfAFrameShowOneReadingOfTheLevels) {
  vga::MusicInit(module.data(), module.size(), "", "", "");
  vga::MusicStart();
  // This first frame ends the hold from MusicStart, so the next tick takes effect at once.
  vga::DrawLevelBars(237, 83, target.data(), 70, vga::BarDirection::kLeftward);  // frame one
  card->Tick();                                                                  // the notes start
  target.assign(vga::kSegmentBytes, 0);
  {
    vga::LevelBarsSection section;
    vga::DrawLevelBars(237, 83, target.data(), 70, vga::BarDirection::kLeftward);
    card->Tick();  // comes between the groups: it waits for the section's end
    EXPECT_TRUE(adlib::TicksHeld());
    vga::DrawLevelBars(71, 83, target.data(), 70, vga::BarDirection::kRightward);
  }
  EXPECT_FALSE(adlib::TicksHeld()) << "the section's end lets the ticks go";
  for (int i = 1; i <= 9; ++i) {
    const int row = 83 + 2 * i + 1;
    // Comparing the groups with each other would also pass if both were empty, so the checks after
    // the loop pin channel 1 to actual colours.
    for (int j = 1; j <= 48; ++j)
      ASSERT_EQ(Pixel(237 - j, row), Pixel(71 + j, row)) << "channel " << i << " pixel " << j;
  }
  // Channel 1 at its start level (the tick between the groups would have taken it to 14).
  EXPECT_EQ(Pixel(71 + 15, 83 + 3), 70 + 15);
  // Level 15 ends at column 86 in colour 85, and column 87 stays blank.
  EXPECT_EQ(Pixel(71 + 16, 83 + 3), 0);
}

TEST_F(MusicTest, NoBarsWithoutACard) {
  UseCard(false);
  vga::MusicInit(module.data(), module.size(), "", "", "");
  vga::MusicStart();
  card->Tick();
  vga::DrawLevelBars(71, 83, target.data(), 70, vga::BarDirection::kRightward);
  EXPECT_EQ(std::count(target.begin(), target.end(), 0), vga::kSegmentBytes);
  // The ticks are let go even though nothing is drawn; otherwise the hold from MusicStart would
  // last until MusicStop.
  EXPECT_FALSE(adlib::TicksHeld());
}

}  // namespace
