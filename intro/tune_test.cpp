#include "intro/tune.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/adlib/song.h"
#include "platform/adlib/test_support.h"

namespace {

const std::vector<uint8_t> kTune(intro::kTuneArt, intro::kTuneArt + intro::kTuneArtSize);
constexpr size_t kHeader = 128 * 12 + 51;
constexpr size_t kPattern = 64 * 9 * 2;

TEST(Tune, HasTheModuleLayout) {
  // About 14 KB: the instruments, the order list, then whole patterns.
  EXPECT_GE(kTune.size(), 13000u);
  EXPECT_LE(kTune.size(), 15000u);
  ASSERT_EQ((kTune.size() - kHeader) % kPattern, 0u);
  const size_t patterns = (kTune.size() - kHeader) / kPattern;
  EXPECT_GE(patterns, 8u);
  // The order list names only patterns that are there and ends in a jump, so the tune never
  // ends; every pattern is played.
  std::set<int> played;
  size_t end = 0;
  while (end < 51 && kTune[1536 + end] < 0x80) played.insert(kTune[1536 + end++]);
  ASSERT_LT(end, 51u);
  EXPECT_LT(kTune[1536 + end] - 0x80, static_cast<int>(end)) << "a jump back into the list";
  EXPECT_EQ(played.size(), patterns);
  EXPECT_EQ(*played.rbegin(), static_cast<int>(patterns) - 1);
}

// The music as the kit renders it is what AdPlug's own player writes to a file, with the same
// emulator (Woody's), rate (the chip's own) and one chip.
TEST(Tune, RendersAsAdplayPlaysIt) {
  const std::vector<int16_t> reference = adlib::test::AdplayRender(kTune, adlib::kChipRate);
  ASSERT_GT(reference.size(), 30u * adlib::kChipRate) << "adplay (package adplay) is needed";
  adlib::OfflineRender render(kTune.data(), kTune.size());
  const std::vector<int16_t> ours = render.Render(30 * adlib::kChipRate);
  size_t first = 0;
  while (first < ours.size() && ours[first] == reference[first]) ++first;
  EXPECT_EQ(first, ours.size()) << "first difference at sample " << first;
}

// Past the end of the order list the tune goes on from its first verse, for ever, and its
// levels keep the rules all the way: every channel plays, the drums at full length.
TEST(Tune, LoopsForEverAndItsLevelsFollowTheRules) {
  adlib::Song song(nullptr);
  ASSERT_TRUE(song.Load(kTune.data(), kTune.size()));
  while (!song.Looped() && song.Ticks() < 10000) song.Tick();
  ASSERT_TRUE(song.Looped());
  EXPECT_NEAR(song.Ticks() / 18.2, 98.5, 2.0) << "seconds before it goes round";
  EXPECT_EQ(song.Order(), 2u);  // the first verse
  const adlib::test::LevelCheck check = adlib::test::CheckLevels(kTune, 2 * 1800 + 200);
  EXPECT_EQ(check.mismatch, "");
  EXPECT_EQ(check.loudest, 15);
  for (int c = 0; c < 9; ++c) EXPECT_GE(check.firstNoteTick[c], 0) << "channel " << c;
}

}  // namespace
