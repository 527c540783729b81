#include "session/output.h"

#include <functional>

#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::DoorFixture;
using namespace session;

// A std::string, so that + can join it to a literal. It has to be defined before kCases, whose
// rows read it during static initialisation.
const std::string E = "\x1B";

// Every helper hands echo back, whatever it was on entry; the Send calls leave it as it was.
enum class Echo { kHandedBack, kUntouched };

struct OutputCase {
  const char* name;
  bool remote;
  bool ansi;
  bool echoOff;  // remoteOnly on entry
  uint8_t fg, bg;
  std::function<void()> action;
  std::string sent;
  Echo echo;
};

class OutputCaseTest : public DoorFixture, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputCaseTest, SendsExactly) {
  const OutputCase& c = GetParam();
  fossil::MemoryLine& line = CallerOnLine();
  state.remoteActive = c.remote;
  state.ansiOn = c.ansi;
  state.remoteOnly = c.echoOff;
  state.curFg = c.fg;
  state.curBg = c.bg;
  c.action();
  EXPECT_EQ(line.sent, c.sent);
  EXPECT_EQ(state.remoteOnly, c.echo == Echo::kUntouched && c.echoOff);
}

const OutputCase kCases[] = {
    {"ColorFgOutOfRange", true, true, false, 7, 0, [] { DoorColor(16, 0); }, "", Echo::kHandedBack},
    {"ColorBgOutOfRange", true, true, false, 7, 0, [] { DoorColor(3, 8); }, "", Echo::kHandedBack},
    {"ColorUnchanged", true, true, false, 7, 0, [] { DoorColor(7, 0); }, "", Echo::kHandedBack},
    {"ColorBothChange", true, true, false, 7, 0, [] { DoorColor(15, 4); }, E + "[1;37;41m",
     Echo::kHandedBack},
    {"ColorShortForm", true, true, false, 15, 4, [] { DoorColor(4, 4); }, E + "[0;31m",
     Echo::kHandedBack},
    {"ColorLongFormKeepsFg", true, true, false, 3, 0, [] { DoorColor(3, 4); }, E + "[0;36;41m",
     Echo::kHandedBack},
    {"ColorEchoOffStillSends", true, true, true, 7, 0, [] { DoorColor(11, 1); }, E + "[1;36;44m",
     Echo::kHandedBack},
    {"ColorNoCaller", false, true, false, 7, 0, [] { DoorColor(15, 4); }, "", Echo::kHandedBack},
    {"ColorNoAnsi", true, false, false, 7, 0, [] { DoorColor(15, 4); }, "", Echo::kHandedBack},
    {"ClearScreenAt00", true, true, false, 0, 0, [] { DoorClearScreen(); }, E + "[2J",
     Echo::kHandedBack},
    {"ClearScreenResetsColours", true, true, false, 7, 0, [] { DoorClearScreen(); },
     E + "[0;30m" + E + "[2J", Echo::kHandedBack},
    {"ClearScreenBothColours", true, true, false, 15, 4, [] { DoorClearScreen(); },
     E + "[0;30;40m" + E + "[2J", Echo::kHandedBack},
    {"ClearScreenHomesOnAVtTerminal", true, true, false, 0, 0,
     [] {
       state.vtTerminal = true;
       DoorClearScreen();
     },
     E + "[2J" + E + "[H", Echo::kHandedBack},
    {"BrightColourOnAVtTerminal", true, true, false, 7, 0,
     [] {
       state.vtTerminal = true;
       DoorColor(15, 4);
       DoorColor(8, 4);
       DoorColor(3, 4);
     },
     E + "[97;41m" + E + "[90m" + E + "[0;36;41m", Echo::kHandedBack},
    {"ClearScreenIgnoresAnsiOff", true, false, false, 0, 0, [] { DoorClearScreen(); }, E + "[2J",
     Echo::kHandedBack},
    {"ClearEol", true, true, true, 7, 0, [] { DoorClearEol(); }, E + "[K", Echo::kHandedBack},
    {"ClearEolNoAnsi", true, false, false, 7, 0, [] { DoorClearEol(); }, "", Echo::kHandedBack},
    {"GotoRowFirst", true, true, false, 7, 0, [] { DoorGotoXY(20, 50); }, E + "[50;20H",
     Echo::kHandedBack},
    {"GotoRowFirst2", true, true, true, 7, 0, [] { DoorGotoXY(5, 12); }, E + "[12;5H",
     Echo::kHandedBack},
    {"GotoNoCaller", false, true, false, 7, 0, [] { DoorGotoXY(20, 50); }, "", Echo::kHandedBack},
    {"ForegroundBright", true, true, false, 7, 1, [] { DoorForeground(12); }, E + "[1;31;44m",
     Echo::kHandedBack},
    {"ForegroundDark", true, true, false, 7, 0, [] { DoorForeground(2); },
     E + "[0m" + E + "[0;32;40m", Echo::kHandedBack},
    {"ForegroundAlwaysSends", true, true, false, 15, 0, [] { DoorForeground(15); }, E + "[1;37;40m",
     Echo::kHandedBack},
    {"ForegroundOutOfRange", true, true, false, 7, 0, [] { DoorForeground(16); }, "",
     Echo::kHandedBack},
    {"ForegroundNoAnsi", true, false, false, 7, 0, [] { DoorForeground(2); }, "",
     Echo::kHandedBack},
    {"Background", true, true, false, 14, 0, [] { DoorBackground(3); }, E + "[0m" + E + "[1;33;46m",
     Echo::kHandedBack},
    {"BackgroundAlwaysSends", true, true, false, 7, 0, [] { DoorBackground(0); },
     E + "[0m" + E + "[0;37;40m", Echo::kHandedBack},
    {"BackgroundOutOfRange", true, true, false, 7, 0, [] { DoorBackground(8); }, "",
     Echo::kHandedBack},
    {"SendEmptyString", true, true, false, 7, 0, [] { SendString(""); }, "", Echo::kUntouched},
    {"SendEmptyLine", true, true, false, 7, 0, [] { SendLine(""); }, "\r\n", Echo::kUntouched},
    {"SendByte255", true, true, false, 7, 0, [] { SendString("a\xFFz"); }, "a\xFFz",
     Echo::kUntouched},
    {"SendEchoOff", true, true, true, 7, 0, [] { SendString("hi"); }, "hi", Echo::kUntouched},
    {"SendNoCaller", false, true, false, 7, 0, [] { SendString("hi"); }, "", Echo::kUntouched},
};

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits. Starting it with "Send" also skips the echo check above.
INSTANTIATE_TEST_SUITE_P(Cases, OutputCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class OutputTest : public DoorFixture {};

TEST_F(OutputTest, TwoColourChangesInARow) {
  fossil::MemoryLine& line = CallerOnLine();
  DoorColor(15, 4);
  DoorColor(4, 4);
  EXPECT_EQ(line.sent, E + "[1;37;41m" + E + "[0;31m");
  EXPECT_EQ(state.curFg, 4);
  EXPECT_EQ(state.curBg, 4);
}

TEST_F(OutputTest, LocalScreenGetsTextButNeverAnEscape) {
  CallerOnLine();
  DoorClearScreen();
  DoorColor(14, 1);
  SendString("Hi");
  DoorGotoXY(10, 3);
  // Locally this replaces the whole attribute, giving a black background, while curBg stays 1 and
  // the caller is sent the full colour with that background.
  DoorForeground(2);
  DoorBackground(5);
  SendString("X");
  DoorClearEol();
  DoorColor(7, 0);
  EXPECT_EQ(door_test::ScreenRow(1).substr(0, 3), "Hi ");
  // Background in the high four bits, foreground in the low: 1 * 16 + 14 = 0x1E.
  EXPECT_EQ(door_test::AttrAt(1, 1), 0x1E);
  EXPECT_EQ(door_test::CharAt(10, 3), 'X');
  EXPECT_EQ(door_test::AttrAt(10, 3), 0x52);  // DoorForeground: black back, then magenta
  // An echoed ESC would land wherever the cursor stood, so all 25 rows are searched.
  for (int y = 1; y <= 25; ++y)
    EXPECT_EQ(door_test::ScreenRow(y).find('\x1B'), std::string::npos) << "row " << y;
}

TEST_F(OutputTest, EchoOffOnEntryLeavesLocalColourAndCursor) {
  CallerOnLine();
  console::SetTextAttr(0x07);
  console::GotoXY(3, 4);
  state.remoteOnly = true;
  DoorColor(12, 2);
  EXPECT_EQ(console::TextAttr(), 0x07);
  EXPECT_EQ(state.curFg, 12);
  state.remoteOnly = true;
  DoorGotoXY(40, 20);
  EXPECT_EQ(console::WhereX(), 3);
  EXPECT_EQ(console::WhereY(), 4);
  EXPECT_FALSE(state.remoteOnly);
}

TEST_F(OutputTest, EchoOffAndNoCallerShowsNothingAnywhere) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(0);
  state.comPort = 0;
  console::ClearScreen();
  state.remoteOnly = true;
  SendString("secret");
  EXPECT_EQ(door_test::ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(line.calls, 0);
}

TEST_F(OutputTest, WithoutAnsiColourFallsBackToWhiteLocally) {
  console::SetTextAttr(0x12);
  DoorColor(4, 0);
  EXPECT_EQ(console::TextAttr() & 0x0F, 15);
  EXPECT_EQ(state.curFg, 7);  // nothing remembered
}

TEST_F(OutputTest, GotoWithoutCallerMovesOnlyTheLocalCursor) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(1);  // comPort's initial value
  DoorGotoXY(20, 10);
  EXPECT_EQ(console::WhereX(), 20);
  EXPECT_EQ(console::WhereY(), 10);
  // DoorGotoXY returns after the local move when no caller is on line, before a sequence is built.
  EXPECT_EQ(line.calls, 0);
}

TEST_F(OutputTest, CarrierLostShowsTheMessageAndEndsWithFive) {
  fossil::MemoryLine& line = CallerOnLine();
  console::SetTextAttr(0x1E);
  SendString("menu");
  // Drops "menu" from the record, so the last check sees just what CarrierLost itself would send.
  line.sent.clear();
  EXPECT_EQ(door_test::ExitCodeOf([] { CarrierLost(); }), 5);
  EXPECT_EQ(door_test::ScreenRow(1).substr(0, 16), "\xFE Carrier lost! ");
  EXPECT_EQ(door_test::AttrAt(1, 1), 15);
  // The far corner proves that the attribute was set before the clear; in the other order the
  // blanks would keep 0x1E.
  EXPECT_EQ(door_test::AttrAt(80, 25), 15);  // the window cleared white on black
  EXPECT_EQ(console::WhereY(), 2);
  EXPECT_EQ(line.sent, "");
}

TEST_F(OutputTest, CarrierDetectedAsksThePort) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(4);
  EXPECT_TRUE(CarrierDetected(4));
  line.carrier = false;
  EXPECT_FALSE(CarrierDetected(4));
  // One status request per question: the answer is not cached, so the dropped carrier shows at
  // once.
  EXPECT_EQ(line.calls, 2);
}

TEST(OutputHelpersTest, RepeatNumberBit) {
  EXPECT_EQ(RepeatChar(8, 10), std::string(10, '\b'));
  EXPECT_EQ(RepeatChar('x', 0), "");
  EXPECT_EQ(RepeatChar('x', 255).size(), 255u);
  EXPECT_EQ(NumText(0), "0");
  EXPECT_EQ(NumText(-42), "-42");
  EXPECT_EQ(NumText(2147483647), "2147483647");
  // Bits count from 0: bit 2 gives the mask 1 << 2 = 4, which is set in 4, while bit 1 gives 2,
  // which is not.
  EXPECT_TRUE(TestBit(4, 2));
  EXPECT_FALSE(TestBit(4, 1));
  EXPECT_TRUE(TestBit(0x80, 7));
}

}  // namespace
