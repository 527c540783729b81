#include "attach/screen_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/pc.h"

namespace {

[[maybe_unused]] const int kNoLocalScreen = setenv("ZARN_LOCAL", "none", 1);

constexpr size_t kHeader = 8;
constexpr size_t kRow = 1 + 80 * 2;

class ScreenCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SetVideoSize(80, 25);
    for (int i = 0; i < 80 * 25; ++i)
      pc::VideoCell(i % 80, i / 80) = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7)};
    pc::SetCursorPosition(3, 4);
    pc::SetCursorType(0x0607);
  }
};

TEST_F(ScreenCopyTest, WholeFirstThenOnlyWhatChanged) {
  attach::ScreenCopy copy;
  EXPECT_EQ(copy.Update(false).size(), kHeader + 25 * kRow);
  EXPECT_EQ(copy.Update(false), "");
  pc::VideoCell(10, 7).attr = 0x4F;
  pc::VideoCell(11, 7).ch = 'x';
  const std::string row = copy.Update(false);
  ASSERT_EQ(row.size(), kHeader + kRow);
  EXPECT_EQ(row[kHeader], 7);
  pc::SetCursorPosition(9, 9);
  const std::string cursor = copy.Update(false);
  ASSERT_EQ(cursor.size(), kHeader);
  EXPECT_EQ(cursor.substr(0, 8), std::string("S\x50\x19\x09\x09\x07\x06\x00", 8));
  EXPECT_EQ(copy.Update(true).substr(0, 8), std::string("S\x50\x19\x09\x09\x07\x06\x01", 8));
  copy.Invalidate();
  EXPECT_EQ(copy.Update(false).size(), kHeader + 25 * kRow);
  pc::SetVideoSize(80, 50);
  EXPECT_EQ(copy.Update(false).size(), kHeader + 50 * kRow);
}

TEST_F(ScreenCopyTest, AppliedOnTheClientGivesTheSameScreen) {
  attach::ScreenCopy copy;
  const std::string whole = copy.Update(false);
  pc::VideoCell(0, 24) = {'!', 0x1E};
  const std::string change = copy.Update(false);
  std::vector<pc::Cell> expected;
  for (int i = 0; i < 80 * 25; ++i) expected.push_back(pc::VideoCell(i % 80, i / 80));

  pc::SetVideoSize(80, 50);  // the client's own screen, blank and of another size
  pc::SetCursorPosition(0, 0);
  pc::SetCursorType(0x1400);
  ASSERT_TRUE(attach::ApplyScreen(whole));
  ASSERT_TRUE(attach::ApplyScreen(change));
  ASSERT_EQ(pc::VideoRows(), 25);
  for (int i = 0; i < 80 * 25; ++i) {
    ASSERT_EQ(pc::VideoCell(i % 80, i / 80).ch, expected[static_cast<size_t>(i)].ch) << i;
    ASSERT_EQ(pc::VideoCell(i % 80, i / 80).attr, expected[static_cast<size_t>(i)].attr) << i;
  }
  EXPECT_EQ(pc::CursorColumn(), 3);
  EXPECT_EQ(pc::CursorRow(), 4);
  EXPECT_EQ(pc::CursorType(), 0x0607);
}

TEST_F(ScreenCopyTest, MalformedUpdatesAreRefused) {
  const std::string header("S\x50\x19\x00\x00\x07\x06\x00", 8);
  const std::string row = std::string(1, '\x05') + std::string(160, 'a');
  const struct {
    const char* what;
    std::string message;
  } cases[] = {
      {"short header", header.substr(0, 7)},
      {"not a screen", "K" + header.substr(1)},
      {"row cut short", header + row.substr(0, 100)},
      {"row past the last", header + std::string(1, '\x19') + row.substr(1)},
      {"no such screen size", std::string("S\x51\x19\x00\x00\x07\x06\x00", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(attach::ApplyScreen(c.message));
  }
  EXPECT_TRUE(attach::ApplyScreen(header + row));
  EXPECT_EQ(pc::VideoCell(0, 5).ch, 'a');
}

}  // namespace
