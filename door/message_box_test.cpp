/*
 * Draws boxes on the local console and reads back what they leave behind: characters, attributes,
 * cursor position or key queue. Each test places the cursor first, because MessageBox takes it as
 * the upper left corner. The same rectangle is drawn animated and plain, which shows that the two
 * ways end at different columns.
 */
#include "door/message_box.h"

#include "session/test_support.h"

namespace {

using door_test::AttrAt;
using door_test::CharAt;
using door_test::DoorFixture;
using namespace door;

class MessageBoxTest : public DoorFixture {};

const char kText[] = "CANT FIND ADVERT.CFG...CREATING NEW!";

TEST_F(MessageBoxTest, AnimatedDoorBoxEndsInsideTheRectangle) {
  console::ClearScreen();
  console::GotoXY(10, 8);
  uint64_t start = pc::Milliseconds();
  MessageBox(70, 12, true, true, false, kText, 2, 0, 8);
  // Paced by the console's delay: 3 rows of 10 ms, 28 columns of 15 ms, 150 tones of 1 ms.
  EXPECT_GE(pc::Milliseconds() - start, 3u * 10 + 28 * 15 + 150);
  EXPECT_EQ(CharAt(11, 8), 0xC9);
  EXPECT_EQ(CharAt(69, 8), 0xBB);
  EXPECT_EQ(CharAt(11, 12), 0xC8);
  EXPECT_EQ(CharAt(69, 12), 0xBC);
  EXPECT_EQ(CharAt(40, 8), 0xCD);
  EXPECT_EQ(CharAt(11, 10), 0xBA);
  EXPECT_EQ(CharAt(69, 9), 0xBA);
  // The animated frame ends one column inside on either side: the centre is 40 and the corners
  // reach 29 columns from it, so columns 10 and 70 stay blank.
  EXPECT_EQ(CharAt(10, 8), ' ');
  EXPECT_EQ(CharAt(70, 12), ' ');
  EXPECT_EQ(door_test::ScreenRow(10).substr(21, 36), kText);
  EXPECT_EQ(AttrAt(11, 8), 0x02);
  EXPECT_EQ(AttrAt(22, 10), 0x08);
  EXPECT_EQ(CharAt(12, 11), ' ');
  EXPECT_EQ(console::WhereX(), 58);  // after the text
  EXPECT_EQ(console::WhereY(), 10);
}

TEST_F(MessageBoxTest, PlainBoxSpansTheWholeRectangle) {
  console::ClearScreen();
  console::GotoXY(10, 8);
  MessageBox(70, 12, false, false, false, kText, 2, 1, 8);
  // The inner width is 70 - 10 - 1 = 59 columns.
  EXPECT_EQ(door_test::ScreenRow(8).substr(9, 61), "\xC9" + std::string(59, '\xCD') + "\xBB");
  EXPECT_EQ(door_test::ScreenRow(9).substr(9, 61), "\xBA" + std::string(59, ' ') + "\xBA");
  EXPECT_EQ(door_test::ScreenRow(12).substr(9, 61), "\xC8" + std::string(59, '\xCD') + "\xBC");
  EXPECT_EQ(door_test::ScreenRow(10).substr(21, 36), kText);
  EXPECT_EQ(AttrAt(10, 8), 0x12);
  EXPECT_EQ(AttrAt(22, 10), 0x18);  // the background stays
}

TEST_F(MessageBoxTest, NarrowAndFlatBoxes) {
  console::ClearScreen();
  console::GotoXY(10, 2);
  // The centre is column 11, as half of 3 rounds down to 1, so the strip covers columns 10 to 12
  // and column 13 stays blank.
  MessageBox(13, 5, true, false, false, "", 7, 0, 7);  // right - left = 3: the strip only
  EXPECT_EQ(door_test::ScreenRow(2).substr(9, 4), "\xC9\xCD\xBB ");
  EXPECT_EQ(door_test::ScreenRow(3).substr(9, 4), "\xBA \xBA ");
  EXPECT_EQ(door_test::ScreenRow(5).substr(9, 4), "\xC8\xCD\xBC ");
  console::GotoXY(20, 10);
  MessageBox(30, 11, true, false, false, "", 7, 0, 7);  // two rows: no upward growth
  // cx 25, m 3: the edges end at columns 21 and 29.
  EXPECT_EQ(door_test::ScreenRow(10).substr(19, 11), " \xC9" + std::string(7, '\xCD') + "\xBB ");
  EXPECT_EQ(door_test::ScreenRow(11).substr(19, 11), " \xC8" + std::string(7, '\xCD') + "\xBC ");
  EXPECT_EQ(door_test::ScreenRow(9).substr(19, 11), std::string(11, ' '));
}

TEST_F(MessageBoxTest, WaitsForALocalKeyWhenAsked) {
  // Queued first so that ReadKey can return at once; the queue is empty afterwards only if the box
  // has taken the key.
  pc::PushKey('q', 0x10);
  console::GotoXY(1, 1);
  MessageBox(20, 4, false, false, true, "hi", 7, 0, 7);
  EXPECT_FALSE(console::KeyPressed());
}

}  // namespace
