/*
 * Runs the ANSI driver on the real text console and checks it in two ways. A table of cases
 * compares the exact calls the driver makes and the cursor it leaves; the separate tests at the
 * end read video cells, the cursor or the clock. The table's screen logs a changing call and,
 * except for sound and waits, passes it on, so the driver's next position or attribute query gets
 * a real answer. The two tests that go through AnsiWrite share one driver whose state outlives a
 * test; the others build their own.
 */
#include "ansi/ansi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/pc/pc.h"
#include "platform/pc/timer.h"

namespace {

// The real console, with every call that changes something written to a log: text as
// 'text' (controls as <n>), goto(x,y), attr(hex), clear, eol, ins, del, mode(n), sound(hz),
// nosound, delay(ms).
class RecordingScreen final : public ansi::Screen {
 public:
  std::string log;

  // One call gives one quoted entry, so a plain run that the driver split in two would show up as
  // two entries. The loop reads unsigned chars because a glyph from 128 up, taken as a negative
  // char, would pass the c < 32 test and be logged as a control.
  void Write(std::string_view bytes) override {
    std::string text;
    for (unsigned char c : bytes)
      text += c < 32 ? "<" + std::to_string(c) + ">" : std::string(1, c);
    Add("'" + text + "'");
    real_.Write(bytes);
  }
  // Queries are forwarded but not logged, so the expected logs don't depend on how often the
  // driver asks for the position or size.
  int WhereX() override { return real_.WhereX(); }
  int WhereY() override { return real_.WhereY(); }
  int WindowWidth() override { return real_.WindowWidth(); }
  int WindowHeight() override { return real_.WindowHeight(); }
  // Logs the position as the driver asked for it, before the console can ignore it: from 30,12 a
  // request for 90,10 is logged although the cursor stays put.
  void GotoXY(int x, int y) override {
    Add("goto(" + std::to_string(x) + "," + std::to_string(y) + ")");
    real_.GotoXY(x, y);
  }
  uint8_t TextAttr() override { return real_.TextAttr(); }
  void SetTextAttr(uint8_t attr) override {
    char hex[16];
    std::snprintf(hex, sizeof hex, "attr(%02X)", attr);
    Add(hex);
    real_.SetTextAttr(attr);
  }
  void ClearScreen() override {
    Add("clear");
    real_.ClearScreen();
  }
  void ClearToEol() override {
    Add("eol");
    real_.ClearToEol();
  }
  void InsertLine() override {
    Add("ins");
    real_.InsertLine();
  }
  void DeleteLine() override {
    Add("del");
    real_.DeleteLine();
  }
  void SetTextMode(uint16_t mode) override {
    Add("mode(" + std::to_string(mode) + ")");
    real_.SetTextMode(mode);
  }
  // Sound and waits stop here, so the bell cases check order and values without a tone or a 100 ms
  // pause.
  void Sound(unsigned hz) override { Add("sound(" + std::to_string(hz) + ")"); }
  void NoSound() override { Add("nosound"); }
  void Delay(unsigned ms) override { Add("delay(" + std::to_string(ms) + ")"); }

 private:
  void Add(const std::string& entry) { log += (log.empty() ? "" : " ") + entry; }
  // The same console that the tests set up and read directly through console::, so cursor and
  // attribute are shared with them.
  ansi::Screen& real_ = ansi::ConsoleScreen();
};

// Takes a 1-based row like the cursor's, while VideoCell counts from 0: Row(1) reads the cells at
// y 0.
std::string Row(int y) {
  std::string row;
  for (int x = 0; x < pc::VideoColumns(); ++x) row += static_cast<char>(pc::VideoCell(x, y - 1).ch);
  return row;
}

class AnsiTest : public ::testing::Test {
 protected:
  // Resets the console only. The driver behind AnsiWrite keeps its state from test to test unless
  // a test calls InitAnsi.
  void SetUp() override {
    console::InitConsole();
    console::ClearScreen();
  }
};

// One row of the table. The final attribute has no field of its own; it is checked only through
// the attr entries in the log.
struct Case {
  const char* name;
  std::vector<std::string> blocks;  // one driver call each
  std::string log;                  // what the driver did on the console
  int x0 = 1, y0 = 1;               // cursor and attribute before
  uint8_t attr0 = 0x07;
  int x = 0, y = 0;  // cursor after (0: as before)
};

// Kept apart from the text that follows because a hex escape takes in every hex digit after it:
// "\x1BA" would be one escape, not ESC and A.
const std::string E = "\x1B";

// Some expected values, traced. Reverse: 1E is exchanged to E1; colour 31 exchanges back to 1E,
// sets 1C and stores C1; 27 exchanges once more and leaves 1C. TAB from 70: 70 + 8 - 69 % 8 = 73.
// Deleting 999 lines from row 24 of 25: 25 - 24 + 1 = 2 calls. Column 300 & 255 = 44. With eleven
// parameters 32 overwrites 31 in the tenth place, so the colour is 02, not 04.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Attributes (start 07h, reverse off)
      {"BoldYellowOnBlue", {E + "[1;33;44m"}, "attr(1E)"},
      {"ReverseThenColourThenReverseOff",
       {E + "[1;33;44m", E + "[7m", E + "[31m", E + "[27m"},
       "attr(1E) attr(E1) attr(C1) attr(1C)"},
      {"ResetForms", {E + "[m", E + "[0m", E + "[1;m"}, "attr(07) attr(07) attr(07)", 1, 1, 0x1E},
      {"ResetEndsReverse", {E + "[7m", E + "[0m", E + "[31m"}, "attr(70) attr(07) attr(04)"},
      {"BlinkThenBold", {E + "[5;1m"}, "attr(8F)"},
      {"TwentyFourIsRed", {E + "[24m"}, "attr(0C)", 1, 1, 0x0F},
      {"FourIsBlueKeepingBold", {E + "[4m"}, "attr(09)", 1, 1, 0x0F},
      {"IntensityAndBlinkOff",
       {E + "[2m", E + "[22m", E + "[25m"},
       "attr(87) attr(87) attr(07)",
       1,
       1,
       0x8F},
      {"BackgroundKeepsBlink", {E + "[46m"}, "attr(B7)", 1, 1, 0x87},
      {"UnknownParametersChangeNothing", {E + "[3;8;38;39;49;90m"}, "attr(1E)", 1, 1, 0x1E},
      {"ReverseSwapsBlinkAndIntensity", {E + "[7m"}, "attr(F8)", 1, 1, 0x8F},
      {"EleventhParameterReplacesTheTenth", {E + "[0;0;0;0;0;0;0;0;0;31;32m"}, "attr(02)"},
      {"SplitSequence", {E + "[1;3", "1mX"}, "attr(0C) 'X'", 1, 1, 0x07, 2, 1},
      {"SplitAfterEscape", {E, "[2J"}, "clear", 5, 5, 0x07, 1, 1},
      {"QuotedStringSkipped", {E + "[\"1;31m\"m"}, "attr(07)", 1, 1, 0x1E},
      {"ApostropheQuote", {E + "['x\"y'1m"}, "attr(0F)"},
      {"NumbersWrapAt65536", {E + "[65567m"}, "attr(04)"},  // 65567 mod 65536 = 31
      // Cursor position
      {"HomeWithoutParameters", {E + "[H"}, "goto(1,1)", 30, 10, 0x07, 1, 1},
      {"EmptyRowIsOne", {E + "[;5H"}, "goto(5,1)", 30, 10, 0x07, 5, 1},
      {"LowercaseF", {E + "[3;7f"}, "goto(7,3)", 1, 1, 0x07, 7, 3},
      {"OutsideTheWindowIgnored", {E + "[10;90H"}, "goto(90,10)", 30, 12, 0x07, 30, 12},
      {"PositionModulo256", {E + "[10;300H"}, "goto(44,10)", 1, 1, 0x07, 44, 10},
      {"RightStopsAtLastColumn", {E + "[3C"}, "goto(80,4)", 78, 4, 0x07, 80, 4},
      {"RightWithinTheRow", {E + "[C"}, "goto(11,4)", 10, 4, 0x07, 11, 4},
      {"LeftStopsAtColumnOne", {E + "[5D"}, "goto(1,4)", 3, 4, 0x07, 1, 4},
      {"LeftZeroIsOne", {E + "[0D"}, "goto(9,4)", 10, 4, 0x07, 9, 4},
      {"UpFromRowOneWrapsToTheLastRow", {E + "[A"}, "goto(7,25)", 7, 1, 0x07, 7, 25},
      {"UpWithinTheWindow", {E + "[3A"}, "goto(7,7)", 7, 10, 0x07, 7, 7},
      {"DownFromTheLastRowWrapsToRowOne", {E + "[B"}, "goto(7,1)", 7, 25, 0x07, 7, 1},
      {"DownToTheLastRow", {E + "[B"}, "goto(7,25)", 7, 24, 0x07, 7, 25},
      // Clearing, lines, modes
      {"ClearOnlyWithTwo", {E + "[J", E + "[1J", E + "[2J"}, "clear", 5, 5, 0x07, 1, 1},
      {"ClearToEolOnlyWithZero", {E + "[K", E + "[1K", E + "[0K"}, "eol eol", 5, 5},
      {"InsertNone", {E + "[L"}, "", 1, 5},
      {"InsertTwo", {E + "[2L"}, "ins ins", 1, 5},
      {"DeleteThree", {E + "[3M"}, "del del del", 1, 5},
      {"DeleteNoMoreThanTheRowsBelow", {E + "[999M"}, "del del", 1, 24},
      {"ModeEqualsThreeHigh", {E + "[=3h"}, "mode(3)", 5, 5, 0x1E, 1, 1},
      {"ModeEqualsThreeLow", {E + "[=3l"}, "mode(3)", 5, 5, 0x1E, 1, 1},
      {"ModeZero", {E + "[h"}, "mode(0)", 5, 5, 0x07, 1, 1},
      {"OtherModesChangeNothing", {E + "[?7h", E + "[7l", E + "[?25l", E + "[=13h"}, "", 5, 5},
      // Save and restore
      {"RestoreBeforeAnySave", {E + "[u"}, "goto(0,0)", 9, 9, 0x07, 9, 9},
      {"SaveAndRestore",
       {E + "[s", E + "[1;1H", E + "[u"},
       "goto(1,1) goto(12,8)",
       12,
       8,
       0x07,
       12,
       8},
      // Consumed and unknown finals
      {"RequestsAndEditsConsumed", {E + "[6n", E + "[2;5R", E + "[3@", E + "[2P"}, "", 4, 4},
      {"EscapeWithoutBracketShowsTheByte", {E + "A"}, "'A'", 4, 4, 0x07, 5, 4},
      {"UnknownFinalShownAsText", {E + "[5x"}, "'x'", 4, 4, 0x07, 5, 4},
      {"ControlEndsTheSequence", {E + "[2\r"}, "'<13>'", 4, 4, 0x1E, 1, 4},
      {"EscapeAbandonsASequence", {E + "[31" + E + "[1m"}, "attr(0F)"},
      {"EscapeAbandonsAQuote", {E + "[\"abc" + E + "[32m"}, "attr(02)"},
      {"PabloDrawColourShowsTheFinal", {E + "[1;255;0;0t"}, "'t'", 1, 1, 0x07, 2, 1},
      // Control characters
      {"Bell", {"\x07"}, "nosound sound(500) delay(50) nosound delay(50)"},
      {"BellAfterEscape", {E + "\x07"}, "nosound sound(500) delay(50) nosound delay(50)"},
      {"TabFromColumnOne", {"\t"}, "goto(9,3)", 1, 3, 0x07, 9, 3},
      {"TabFromAStop", {"\t"}, "goto(17,3)", 9, 3, 0x07, 17, 3},
      {"TabFrom65", {"\t"}, "goto(73,3)", 65, 3, 0x07, 73, 3},
      {"TabFrom70", {"\t"}, "goto(73,3)", 70, 3, 0x07, 73, 3},
      {"TabFrom71DoesNothing", {"\t"}, "", 71, 3},
      {"BackspaceAtColumnOne", {"\b"}, "", 1, 3},
      {"BackspaceErases", {"\b"}, "'<8> <8>'", 5, 3, 0x07, 4, 3},
      {"OtherControlsReachTheConsole",
       {std::string("a\x0C\x1A\x00 b", 6)},
       "'a<12><26><0> b'",
       1,
       1,
       0x07,
       7,
       1},
      {"PlainRunInOneCall", {"Hello, world\r\n"}, "'Hello, world<13><10>'", 1, 1, 0x07, 1, 2},
      {"EmptyBlock", {""}, ""},
  };
  return cases;
}

class AnsiCaseTest : public AnsiTest, public ::testing::WithParamInterface<Case> {};

// The start position and attribute are set on the console directly, so they stay out of the log. A
// new driver per case begins with reverse off and nothing saved. Since the state must be plain at
// the end, a new case has to finish every sequence it opens.
TEST_P(AnsiCaseTest, DoesExactly) {
  const Case& c = GetParam();
  console::GotoXY(c.x0, c.y0);
  console::SetTextAttr(c.attr0);
  ansi::AnsiDriver driver;
  RecordingScreen screen;
  for (const std::string& block : c.blocks) driver.Write(block, screen);
  EXPECT_EQ(screen.log, c.log);
  // Zero can mean "as before" because columns and rows start at 1.
  EXPECT_EQ(console::WhereX(), c.x ? c.x : c.x0);
  EXPECT_EQ(console::WhereY(), c.y ? c.y : c.y0);
  EXPECT_EQ(driver.State(), ansi::AnsiState::kPlain);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, AnsiCaseTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The 3 waits in the shared driver until the next call brings the 1, giving 3 * 10 + 1 = 31. Bold
// turns 07 into 0F and red makes it 0C. Had the state been lost, the first cell would show the 1.
TEST_F(AnsiTest, LetterInTheSplitSequenceColour) {
  ansi::AnsiWrite(E + "[1;3");
  ansi::AnsiWrite("1mX");
  EXPECT_EQ(pc::VideoCell(0, 0).ch, 'X');
  EXPECT_EQ(pc::VideoCell(0, 0).attr, 0x0C);
}

TEST_F(AnsiTest, StateOutlivesTheAdvertThatLeftIt) {
  ansi::InitAnsi();
  ansi::AnsiWrite(E + "[7m" + E + "[\"unfinished");  // an advert ending inside a quote
  // The quote closes the string, then 1 is applied under reverse: 70 is exchanged to 07, becomes
  // 0F and is stored as F0.
  ansi::AnsiWrite("\"1mA");                          // the next advert finishes it
  EXPECT_EQ(pc::VideoCell(0, 0).ch, 'A');
  EXPECT_EQ(pc::VideoCell(0, 0).attr, 0xF0);  // 0Fh exchanged: reverse video still on
  // Without this, reverse video would carry over into any later test that uses AnsiWrite.
  ansi::InitAnsi();
}

// The 80th glyph moves the cursor to row 2 at once, so CR LF goes on to row 3 and row 2 stays
// blank.
TEST_F(AnsiTest, EightyGlyphsThenCrLfLeaveAnEmptyRow) {
  ansi::AnsiDriver driver;
  driver.Write(std::string(80, '#') + "\r\nnext", ansi::ConsoleScreen());
  EXPECT_EQ(Row(1), std::string(80, '#'));
  EXPECT_EQ(Row(2), std::string(80, ' '));
  EXPECT_EQ(Row(3).substr(0, 5), "next ");
}

TEST_F(AnsiTest, BackspaceBlanksTheCharacterLeftOfTheCursor) {
  ansi::AnsiDriver driver;
  driver.Write("abcd\b", ansi::ConsoleScreen());
  EXPECT_EQ(Row(1).substr(0, 5), "abc  ");
  EXPECT_EQ(console::WhereX(), 4);
}

// Starts from another font and attribute so that both have to change. The driver only passes mode
// 3 on; the 25 rows, the home position and attribute 07 come from the console's mode switch.
TEST_F(AnsiTest, ModeSwitchFromFiftyRowsGivesTheStartScreen) {
  console::SetTextMode(console::kC80 + console::kFont8x8);
  console::SetTextAttr(0x1E);
  ansi::AnsiDriver driver;
  driver.Write(E + "[=3hA", ansi::ConsoleScreen());
  EXPECT_EQ(console::ScreenRows(), 25);
  EXPECT_EQ(pc::VideoCell(0, 0).ch, 'A');
  EXPECT_EQ(pc::VideoCell(0, 0).attr, 0x07);
}

TEST_F(AnsiTest, InsertAndDeleteLinesInTheAttribute) {
  ansi::AnsiDriver driver;
  driver.Write("one\r\ntwo\r\n" + E + "[1A" + E + "[44m" + E + "[1L", ansi::ConsoleScreen());
  EXPECT_EQ(Row(1).substr(0, 3), "one");
  EXPECT_EQ(Row(2).substr(0, 3), "   ");
  EXPECT_EQ(pc::VideoCell(0, 1).attr, 0x17);
  EXPECT_EQ(Row(3).substr(0, 3), "two");
  // Removes the inserted line and "two"; the rows that enter at the bottom take the current
  // attribute, seen in row 25 (y 24).
  driver.Write(E + "[2M", ansi::ConsoleScreen());
  EXPECT_EQ(Row(2).substr(0, 3), "   ");
  EXPECT_EQ(pc::VideoCell(0, 24).attr, 0x17);
}

// Uses the plain console because the recording screen swallows Delay. The clock is switched before
// the first reading so that both come from the same one, and the two waits of 50 ms add up to 100.
// EXPECT lets the test run on after a failure, so the real clock is restored either way.
TEST_F(AnsiTest, BellSoundsOnTheRealConsole) {
  pc::UseVirtualClockForTest();
  const uint64_t before = pc::Milliseconds();
  ansi::AnsiDriver driver;
  driver.Write("\x07", ansi::ConsoleScreen());
  EXPECT_EQ(pc::Milliseconds() - before, 100u);
  pc::UseRealClockForTest();
}

}  // namespace
