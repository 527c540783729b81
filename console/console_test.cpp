#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/pc.h"

namespace {

using Lines = std::vector<std::string>;

// Unit tests never take the developer's terminal.
[[maybe_unused]] const int kNoLocalScreen = setenv("ZARN_LOCAL", "none", 1);

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Undoes the screen size left by an earlier test, such as the 80x50 screen at the end of
    // TextModes, before InitConsole resets window, cursor and attribute.
    console::SetTextMode(console::kC80);
    console::InitConsole();
    // Keys left over from another test would be read by this one. The loop below also takes a scan
    // code the console still owes after a half-read extended key.
    pc::ClearKeyBufferForTest();
    while (console::KeyPressed()) console::ReadKey();
  }

  // One row of the screen (1-based) as text.
  static std::string Row(int row, int from = 1, int to = 80) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(pc::VideoCell(c - 1, row - 1).ch);
    return s;
  }
  // Rows first..last of the screen (1-based), each from column 1 to `columns`.
  static Lines Rows(int first, int last, int columns) {
    Lines rows;
    for (int r = first; r <= last; ++r) rows.push_back(Row(r, 1, columns));
    return rows;
  }
  static uint8_t AttrAt(int x, int y) { return pc::VideoCell(x - 1, y - 1).attr; }
  static uint8_t CharAt(int x, int y) { return pc::VideoCell(x - 1, y - 1).ch; }
  static void ExpectCursor(int x, int y) {
    EXPECT_EQ(console::WhereX(), x);
    EXPECT_EQ(console::WhereY(), y);
  }
};

TEST_F(ConsoleTest, StartsInMode3WithWholeScreenWindow) {
  EXPECT_EQ(console::CurrentTextMode(), console::kC80);
  EXPECT_EQ(console::ScreenColumns(), 80);
  EXPECT_EQ(console::ScreenRows(), 25);
  EXPECT_EQ(console::TextAttr(), 7);
  ExpectCursor(1, 1);
  // GotoXY ignores positions outside the window, so reaching 80,25 proves that the window covers
  // the whole screen.
  console::GotoXY(80, 25);
  ExpectCursor(80, 25);
}

TEST_F(ConsoleTest, SetWindowAcceptsOnlyValidRectangles) {
  struct Case {
    int x1, y1, x2, y2;
    bool taken;
  };
  // A single cell (10,5 to 10,5) is a valid window. The first six rejected rectangles break one
  // bound each; the last has a negative corner.
  const Case cases[] = {
      {1, 1, 80, 25, true},  {10, 5, 10, 5, true},  {5, 3, 40, 20, true},  {0, 1, 80, 25, false},
      {1, 0, 80, 25, false}, {1, 1, 81, 25, false}, {1, 1, 80, 26, false}, {11, 5, 10, 5, false},
      {10, 6, 10, 5, false}, {-3, -3, 5, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
    // A known window with the cursor away from 1,1, so that a taken rectangle (cursor home) and a
    // refused one (cursor stays) can be told apart.
    console::SetWindow(3, 4, 30, 12);
    console::GotoXY(2, 2);
    console::SetWindow(c.x1, c.y1, c.x2, c.y2);
    if (c.taken) {
      ExpectCursor(1, 1);
      EXPECT_EQ(pc::CursorColumn(), c.x1 - 1);
      EXPECT_EQ(pc::CursorRow(), c.y1 - 1);
    } else {
      ExpectCursor(2, 2);  // window and cursor untouched
      // Screen column 3 + 2 - 1 = 4 is 3 when counted from 0, and row 4 + 2 - 1 = 5 is 4.
      EXPECT_EQ(pc::CursorColumn(), 3);
      EXPECT_EQ(pc::CursorRow(), 4);
    }
  }
}

TEST_F(ConsoleTest, GotoXYIsWindowRelativeAndIgnoresOutside) {
  console::SetWindow(11, 6, 20, 10);  // 10 wide, 5 high
  struct Case {
    int x, y, wantX, wantY;
  };
  // A result of 3,2 marks a jump that was ignored: it is the position set just before. Column 11
  // and row 6 are one past the window.
  const Case cases[] = {{1, 1, 1, 1}, {10, 5, 10, 5}, {11, 5, 3, 2}, {3, 6, 3, 2},
                        {0, 2, 3, 2}, {3, 0, 3, 2},   {4, 4, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    console::GotoXY(3, 2);
    console::GotoXY(c.x, c.y);
    ExpectCursor(c.wantX, c.wantY);
    // The window's first column, 11, is 10 in the model; for column 3 that gives 10 + 3 - 1 = 12.
    EXPECT_EQ(pc::CursorColumn(), 10 + c.wantX - 1);  // the model's cursor follows
    EXPECT_EQ(pc::CursorRow(), 5 + c.wantY - 1);
  }
}

TEST_F(ConsoleTest, ColourBits) {
  struct Case {
    uint8_t before;
    bool fg;
    uint8_t c, after;
  };
  // Colour 16 on 17h leaves background 1, sets the foreground to 0 and turns on bit 7: 90h. Colour
  // 3 on 9Fh clears bit 7 again: 13h. A background change keeps bit 7, so 8Eh with 4 becomes CEh,
  // and 15 counts as 7.
  const Case cases[] = {
      {0x07, true, 14, 0x0E},  {0x17, true, 16, 0x90},   {0x9F, true, 3, 0x13},
      {0x07, true, 31, 0x8F},  {0x07, true, 0xFF, 0x8F}, {0x8E, false, 4, 0xCE},
      {0x07, false, 15, 0x77}, {0xFF, false, 0, 0x8F},
  };
  for (const Case& c : cases) {
    console::SetTextAttr(c.before);
    if (c.fg)
      console::SetTextColor(c.c);
    else
      console::SetTextBackground(c.c);
    // The casts print the bytes as numbers; a uint8_t would come out as a character.
    EXPECT_EQ(console::TextAttr(), c.after) << int(c.before) << " " << c.fg << " " << int(c.c);
  }
}

TEST_F(ConsoleTest, ClearScreenFillsOnlyTheWindow) {
  console::Write(std::string(80 * 24, 'x'));
  console::SetWindow(5, 3, 8, 4);
  console::SetTextAttr(0x1E);
  console::GotoXY(2, 2);
  console::ClearScreen();
  ExpectCursor(1, 1);
  EXPECT_EQ(Rows(2, 5, 10), Lines({"xxxxxxxxxx", "xxxx    xx", "xxxx    xx", "xxxxxxxxxx"}));
  EXPECT_EQ(AttrAt(5, 3), 0x1E);
  EXPECT_EQ(AttrAt(9, 3), 7);
}

TEST_F(ConsoleTest, ClearToEolStopsAtWindowEdgeAndKeepsCursor) {
  console::Write(std::string(80 * 3, 'x'));
  console::SetWindow(3, 2, 9, 3);
  // Window position 4,1 is screen column 6, row 2, so columns 6 to 9 are cleared and 5 and 10 must
  // survive.
  console::GotoXY(4, 1);
  console::SetTextAttr(0x21);
  console::ClearToEol();
  ExpectCursor(4, 1);
  EXPECT_EQ(Row(2, 1, 12), "xxxxx    xxx");
  EXPECT_EQ(AttrAt(6, 2), 0x21);
  EXPECT_EQ(AttrAt(5, 2), 7);
}

TEST_F(ConsoleTest, InsertAndDeleteLineInsideTheWindow) {
  for (char r = 'a'; r < 'a' + 6; ++r) console::Write(std::string(80, r));
  console::SetWindow(2, 2, 5, 5);  // rows b..e, columns 2..5
  console::GotoXY(3, 2);
  console::SetTextAttr(0x40);
  console::InsertLine();
  ExpectCursor(3, 2);
  // d's row moves down over e's, which is lost
  EXPECT_EQ(Rows(1, 6, 6), Lines({"aaaaaa", "bbbbbb", "c    c", "dccccd", "edddde", "ffffff"}));
  EXPECT_EQ(AttrAt(2, 3), 0x40);

  console::GotoXY(1, 1);
  console::DeleteLine();
  EXPECT_EQ(Rows(2, 6, 6), Lines({"b    b", "cccccc", "dddddd", "e    e", "ffffff"}));
  EXPECT_EQ(AttrAt(3, 5), 0x40);
}

TEST_F(ConsoleTest, ControlCharacters) {
  struct Case {
    const char* text;
    int x, y;
    const char* row1;
    const char* row2;
  };
  // LF keeps the column, BS moves without erasing and stops at column 1, and an escape sequence
  // appears as plain glyphs. The literal with 07h is split because b is a hex digit and would
  // become part of the escape.
  const Case cases[] = {
      {"abc\rX", 2, 1, "Xbc", "   "},
      {"abc\nX", 5, 2, "abc", "   X"},
      {"ab\b\bX", 2, 1, "Xb ", "   "},
      {"\b\bX", 2, 1, "X  ", "   "},
      {"a\r\nb", 2, 2, "a  ", "b  "},
      {"a\x07"
       "b",
       3, 1, "ab ", "   "},
      {"\x01\x1f\x7f", 4, 1, "\x01\x1f\x7f", "   "},
      {"\x1b[0m", 5, 1, "\x1b[0m", "   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Also homes the cursor, which keeps the cases independent.
    console::ClearScreen();
    console::Write(c.text);
    ExpectCursor(c.x, c.y);
    EXPECT_EQ(Row(1, 1, static_cast<int>(std::string(c.row1).size())), c.row1);
    EXPECT_EQ(Row(2, 1, static_cast<int>(std::string(c.row2).size())), c.row2);
  }
}

TEST_F(ConsoleTest, WrapsAfterLastColumnWithoutPendingWrap) {
  console::Write(std::string(80, 'a'));
  ExpectCursor(1, 2);  // at once, as a PC does
  // With a wrap still pending, this CR LF would end on row 2 instead of row 3.
  console::Write("\r\n");
  ExpectCursor(1, 3);

  console::SetWindow(10, 5, 14, 7);  // 5 wide
  console::Write("12345678");
  ExpectCursor(4, 2);
  EXPECT_EQ(Row(5, 10, 14), "12345");
  EXPECT_EQ(Row(6, 10, 15), "678   ");
}

TEST_F(ConsoleTest, ScrollsTheWindowWithBlankRowInTextAttr) {
  for (char r = 'a'; r < 'a' + 8; ++r) console::Write(std::string(80, r));
  console::SetWindow(3, 2, 6, 4);  // rows b, c, d
  console::SetTextAttr(0x5A);
  console::GotoXY(4, 3);
  console::Write("XY");  // wraps below the last row
  ExpectCursor(2, 3);
  EXPECT_EQ(Rows(1, 5, 8), Lines({"aaaaaaaa", "bbccccbb", "ccdddXcc", "ddY   dd", "eeeeeeee"}));
  EXPECT_EQ(AttrAt(4, 4), 0x5A);
  EXPECT_EQ(AttrAt(6, 4), 0x5A);

  console::GotoXY(1, 3);
  console::Write("\n");  // LF on the last row scrolls and keeps the column
  ExpectCursor(1, 3);
  EXPECT_EQ(Row(3, 3, 6), "Y   ");
  EXPECT_EQ(Row(4, 3, 6), "    ");

  console::SetWindow(1, 1, 80, 25);
  console::GotoXY(80, 25);
  console::Write("z");  // bottom right of the whole screen scrolls it
  ExpectCursor(1, 25);
  EXPECT_EQ(CharAt(80, 24), 'z');
}

TEST_F(ConsoleTest, WriteLineEndsWithCrLf) {
  // Starting at column 5 shows that the line end really returns to column 1.
  console::GotoXY(5, 1);
  console::WriteLine("hi");
  ExpectCursor(1, 2);
  EXPECT_EQ(Row(1, 5, 6), "hi");
}

TEST_F(ConsoleTest, TextModes) {
  struct Case {
    uint16_t mode;
    int columns, rows;
  };
  const Case cases[] = {{console::kBW40, 40, 25},
                        {console::kC40, 40, 25},
                        {console::kBW80, 80, 25},
                        {console::kC80, 80, 25},
                        {console::kC80 + console::kFont8x8, 80, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Window, attribute, text and cursor type are all disturbed first, so the checks below see
    // SetTextMode putting them back. Cell 3,2 held the u of "junk".
    console::SetWindow(2, 2, 10, 10);
    console::SetTextAttr(0x4F);
    console::Write("junk");
    pc::SetCursorType(0x2000);
    console::SetTextMode(c.mode);
    EXPECT_EQ(console::CurrentTextMode(), c.mode);
    EXPECT_EQ(console::ScreenColumns(), c.columns);
    EXPECT_EQ(console::ScreenRows(), c.rows);
    EXPECT_EQ(console::TextAttr(), 7);
    EXPECT_TRUE(pc::CursorVisible());
    ExpectCursor(1, 1);
    EXPECT_EQ(CharAt(3, 2), ' ');
    EXPECT_EQ(AttrAt(3, 2), 7);
    console::GotoXY(c.columns, c.rows);  // the window is the whole new screen
    ExpectCursor(c.columns, c.rows);
    // Writing in the last cell must scroll at the new mode's row count, leaving the cursor on the
    // last row.
    console::Write("e");
    ExpectCursor(1, c.rows);
  }
}

TEST_F(ConsoleTest, VideoResizedElsewhereGivesTheWholeScreen) {
  // This window lies wholly outside a 40-column screen, so it cannot stay in use after the resize.
  console::SetWindow(41, 10, 80, 20);
  pc::SetVideoSize(40, 25);  // a BIOS mode set by another layer
  console::Write("ab");
  ExpectCursor(3, 1);
  EXPECT_EQ(CharAt(1, 1), 'a');
}

TEST_F(ConsoleTest, ExtendedKeysComeInTwoCalls) {
  // Character 0 marks an extended key. For the other two keys ReadKey gives the character, and
  // their scan codes do not appear.
  pc::PushKey('a', 0x1E);
  pc::PushKey(0, 72);
  pc::PushKey(13, 0x1C);
  ASSERT_TRUE(console::KeyPressed());
  EXPECT_EQ(console::ReadKey(), 'a');
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_TRUE(console::KeyPressed());  // the scan code is still waiting
  EXPECT_EQ(console::ReadKey(), 72);
  EXPECT_EQ(console::ReadKey(), 13);
  EXPECT_FALSE(console::KeyPressed());
}

TEST_F(ConsoleTest, DelaySleepsAndRunsHooksFirst) {
  // Static, so the lambda can use it without a capture and it outlives the test: the hook is not
  // removed here.
  static int hookRuns = 0;
  pc::AddBeforeWaitHook([] { ++hookRuns; });
  const int before = hookRuns;
  const uint64_t start = pc::Milliseconds();
  console::Delay(30);
  const uint64_t spent = pc::Milliseconds() - start;
  // One millisecond less than asked, to leave room for rounding.
  EXPECT_GE(spent, 29u);
  EXPECT_GT(hookRuns, before);
}

TEST_F(ConsoleTest, NoLocalKeyboardWithoutLocalScreen) {
  // Rests on kNoLocalScreen, which sets ZARN_LOCAL during static initialisation, before the tests
  // run.
  EXPECT_FALSE(pc::HasLocalKeyboard());
  EXPECT_FALSE(pc::KeyAvailable());
  console::Sound(440);  // harmless without a speaker or terminal
  console::Sound(880);
  console::NoSound();
}

TEST_F(ConsoleTest, CursorShape) {
  console::HideCursor();
  EXPECT_EQ(pc::CursorType(), 0x1400);
  EXPECT_FALSE(pc::CursorVisible());
  // Hiding twice needs just one ShowCursor: the calls do not nest.
  console::HideCursor();
  console::ShowCursor();
  EXPECT_EQ(pc::CursorType(), 0x0607);
  EXPECT_TRUE(pc::CursorVisible());
}

}  // namespace
