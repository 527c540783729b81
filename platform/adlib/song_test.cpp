#include "platform/adlib/song.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/adlib/test_support.h"

namespace adlib {
namespace {

// AdPlug's own player test logs every register write of SMKEREM.HSC and one "r18.20" line
// after each tick; the kit must drive the player the same way, write for write.
TEST(Song, RegisterWritesMatchAdPlugsReferenceLog) {
  const std::vector<uint8_t> module = test::ReadBytes(test::TestData("smkerem.hsc"));
  const std::vector<uint8_t> reference = test::ReadBytes(test::TestData("smkerem.ref"));
  ASSERT_FALSE(module.empty());
  test::RecordingChip chip;
  Song song(&chip);
  ASSERT_TRUE(song.Load(module.data(), module.size()));
  while (song.Ticks() < 100000) {
    song.Tick();
    if (song.Looped()) break;
    chip.log += "r18.20\n";
  }
  EXPECT_EQ(song.Ticks(), 1797u);
  EXPECT_TRUE(chip.log == std::string(reference.begin(), reference.end()))
      << "the logs differ; " << chip.log.size() << " bytes against " << reference.size();
}

TEST(Song, RefusesWhatIsNoModule) {
  Song song(nullptr);
  const std::vector<uint8_t> tiny(1587, 0);
  EXPECT_FALSE(song.Load(tiny.data(), tiny.size()));
  EXPECT_FALSE(song.Load(nullptr, 0));
  song.Tick();
  EXPECT_EQ(song.Ticks(), 0u);
  EXPECT_EQ(song.Levels()[0], kSilent);
}

// Every corpus module, tick by tick for two minutes: the kit's levels are those the rules
// give from the registers; a channel shows 255 until its first note.
TEST(Song, CorpusLevelsFollowTheRules) {
  for (const std::string& name : test::CorpusModules()) {
    SCOPED_TRACE(name);
    const test::LevelCheck check = test::CheckLevels(test::ReadBytes(test::TestData(name)), 2184);
    EXPECT_EQ(check.mismatch, "");
    EXPECT_GT(check.notes, 300);
    EXPECT_GE(check.loudest, 12);
  }
}

TEST(TickInterleave, OutputDoesNotDependOnHowItIsCut) {
  const std::vector<uint8_t> module = test::ReadBytes(test::TestData("crystal2.hsc"));
  OfflineRender whole(module.data(), module.size());
  const std::vector<int16_t> expected = whole.Render(5 * kChipRate);
  OfflineRender pieces(module.data(), module.size());
  std::vector<int16_t> got(expected.size());
  size_t done = 0;
  for (long n = 1; done < got.size(); n = n * 7 % 1500 + 1) {
    const long take = std::min<long>(n, static_cast<long>(got.size() - done));
    pieces.Render(got.data() + done, take);
    done += static_cast<size_t>(take);
  }
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(whole.song().Ticks(), pieces.song().Ticks());
}

// Sample for sample what adplay writes with the same emulator, rate and single chip.
TEST(OfflineRender, EqualsAdplaysRender) {
  for (const char* name : {"smkerem.hsc", "fantasy.hsc"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> module = test::ReadBytes(test::TestData(name));
    const std::vector<int16_t> reference = test::AdplayRender(module, kChipRate);
    ASSERT_GT(reference.size(), 30u * kChipRate) << "adplay (package adplay) is needed";
    OfflineRender render(module.data(), module.size());
    const std::vector<int16_t> ours = render.Render(30 * kChipRate);
    size_t first = 0;
    while (first < ours.size() && ours[first] == reference[first]) ++first;
    EXPECT_EQ(first, ours.size()) << "first difference at sample " << first;
  }
}

}  // namespace
}  // namespace adlib
