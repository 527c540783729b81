#include "door/menu.h"

#include "door/config.h"
#include "door/door.h"
#include "door/prompts.h"
#include "door/state.h"
#include "platform/pc/timer.h"
#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::AttrAt;
using door_test::CharAt;
using door_test::DoorFixture;
using door_test::ExitCodeOf;
using door_test::ScreenRow;
using door_test::WriteFile;
using namespace door;
namespace fs = std::filesystem;

const std::string E = "\x1B";
const std::string kName2 = "Eighteen-Char-Name";    // as long as the bar
const std::string kName3 = "Twenty-Character-Nam";  // longer than the bar
std::string Fill(size_t n) {
  return std::string(n, '\xDB');
}

class MenuTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetDoor();
    DoorConfig& c = state.doorConfig;
    c.boxX = 57;
    c.boxY = 4;
    c.barLength = 18;
    c.foreground = 15;
    c.background = 0;
    c.lightbar = 4;
    c.entries[0] = {"Alpha", "ADS\\ALPHA"};
    c.entries[1] = {kName2, "ADS\\TWO"};
    c.entries[2] = {kName3, "ADS\\THREE"};
    c.entryCount = 3;
    session::state.sessionInfo.screenLines = 25;
  }
  std::string Screen() {
    std::string s;
    for (int y = 1; y <= console::ScreenRows(); ++y) s += ScreenRow(y);
    return s;
  }
};

// The bar's row is sent twice, first in the plain colours with the other rows and then by DrawBar
// on the red background. Names 2 and 3 are still followed by a fill colour sequence, because
// DrawRow sets that colour before it tests whether blocks are needed.
TEST_F(MenuTest, MenuScreenBytesForTheCaller) {
  fossil::MemoryLine& line = CallerOnLine();
  DrawMenuScreen();
  std::string expected = E + "[0;30m" + E + "[2J" + E + "[23;9H" + E + "[1;30m" + kCreditLine + E +
                         "[1;37m" + E + "[5;57HAlpha" + E + "[0;30m" + Fill(13) +  //
                         E + "[1;37m" + E + "[6;57H" + kName2 + E + "[0;30m" +     //
                         E + "[1;37m" + E + "[7;57H" + kName3 + E + "[0;30m" +     //
                         E + "[1;37;41m" + E + "[5;57HAlpha" + E + "[0;31m" + Fill(13) + E +
                         "[25;1H";
  EXPECT_EQ(line.sent, expected);
}

TEST_F(MenuTest, TitleScreenBeforeTheCreditLine) {
  fossil::MemoryLine& line = CallerOnLine();
  WriteFile("ZARN!AD.ANS", E + "[1;32mTITLE\r\n");
  DrawMenuScreen();
  EXPECT_EQ(line.sent.substr(0, 32),
            E + "[0;30m" + E + "[2J" + E + "[1;32mTITLE\r\n" + E + "[23;9H");
  EXPECT_EQ(ScreenRow(1).substr(0, 6), "TITLE ");
  EXPECT_EQ(AttrAt(1, 1), 0x0A);
  EXPECT_EQ(ScreenRow(23).substr(8, 27), kCreditLine);
}

TEST_F(MenuTest, MissingTitleIsReportedLocallyAndTheMenuFollows) {
  fossil::MemoryLine& line = CallerOnLine();
  DrawMenuScreen();
  EXPECT_EQ(ScreenRow(1).substr(0, 29), "Error: ZARN!AD.ASC not found ");
  EXPECT_EQ(line.sent.find("Error"), std::string::npos);
}

TEST_F(MenuTest, MenuScreenLocally) {
  CallerOnLine();
  DrawMenuScreen();
  EXPECT_EQ(ScreenRow(5).substr(56, 18), "Alpha" + Fill(13));
  EXPECT_EQ(AttrAt(57, 5), 0x4F);  // bar: white on red
  EXPECT_EQ(AttrAt(62, 5), 0x44);  // fill: red on red
  EXPECT_EQ(ScreenRow(6).substr(56, 20), kName2 + "  ");
  EXPECT_EQ(AttrAt(57, 6), 0x0F);
  EXPECT_EQ(ScreenRow(7).substr(56, 20), kName3);
  EXPECT_EQ(ScreenRow(23).substr(8, 27), kCreditLine);
  EXPECT_EQ(AttrAt(9, 23), 0x08);
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 25);
}

TEST_F(MenuTest, AMoveRedrawsOnlyTheTwoRows) {
  fossil::MemoryLine& line = CallerOnLine();
  DrawMenuScreen();
  line.sent.clear();
  state.menuKey = 80;
  MoveBar();
  DrawBar();
  EXPECT_EQ(state.currentEntry, 2);
  EXPECT_EQ(state.previousEntry, 1);
  EXPECT_EQ(line.sent, E + "[1;37;40m" + E + "[5;57HAlpha" + E + "[0;30m" + Fill(13) +  //
                           E + "[1;37;41m" + E + "[6;57H" + kName2 + E + "[0;31m" +     //
                           E + "[25;1H");
  EXPECT_EQ(AttrAt(57, 5), 0x0F);
  EXPECT_EQ(AttrAt(62, 5), 0x00);
  EXPECT_EQ(AttrAt(57, 6), 0x4F);
}

TEST_F(MenuTest, BarWrapsAtBothEnds) {
  struct {
    uint8_t from, key, to;
    uint8_t count;
  } cases[] = {{1, 72, 3, 3}, {3, 80, 1, 3}, {2, 72, 1, 3}, {2, 80, 3, 3},
               {1, 72, 1, 1}, {1, 80, 1, 1}, {1, 13, 1, 3}};
  for (const auto& c : cases) {
    state.doorConfig.entryCount = c.count;
    state.currentEntry = c.from;
    state.menuKey = c.key;
    MoveBar();
    EXPECT_EQ(state.currentEntry, c.to) << int(c.from) << " key " << int(c.key);
    EXPECT_EQ(state.previousEntry, c.from);
  }
}

TEST_F(MenuTest, OneEntryRedrawsOnlyThatRow) {
  fossil::MemoryLine& line = CallerOnLine();
  state.doorConfig.entryCount = 1;
  DrawMenuScreen();
  line.sent.clear();
  state.menuKey = 72;
  MoveBar();
  DrawBar();
  // The colours are still the bar's fill (4 on 4): the short form brings the text colour.
  EXPECT_EQ(line.sent, E + "[1;37m" + E + "[5;57HAlpha" + E + "[0;31m" + Fill(13) + E + "[25;1H");
}

// One run of the key loop: the caller's bytes, the local keys, and the row the bar must end on
// when it starts on row 1.
struct LoopCase {
  const char* name;
  std::string caller;
  std::vector<std::pair<uint8_t, uint8_t>> local;  // ascii, scan
  uint8_t entry;
};

class MenuLoopTest : public MenuTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(MenuLoopTest, KeysMoveTheBar) {
  fossil::MemoryLine& line = CallerOnLine();
  DrawMenuScreen();
  // The two sides take turns, the caller first; a Ctrl-X after the last of the caller's
  // bytes (or the local keys, when the caller sends none) ends the loop.
  for (auto [ascii, scan] : GetParam().local) pc::PushKey(ascii, scan);
  line.incoming = GetParam().caller;
  if (line.incoming.empty())
    pc::PushKey(24, 0x2D);
  else
    line.incoming += '\x18';
  RunMenuLoop();
  EXPECT_EQ(state.currentEntry, GetParam().entry);
  EXPECT_EQ(state.menuKey, 24);
  EXPECT_EQ(AttrAt(57, 4 + GetParam().entry), 0x4F);
  EXPECT_EQ(line.incoming, "");
}

// Worked from row 1 of 3: PPPH goes to 2, 3, 1 and then up to 3, and the local cursor keys go to
// 2, 3, 2, 3 and 1.
const LoopCase kLoopCases[] = {
    {"CallerCursorDown", "\x1B[B", {}, 2},
    {"CallerCursorUpWraps", "\x1B[A", {}, 3},
    {"PlainLetters", "PPPH", {}, 3},
    {"DelAndCaretAreNoMoves", "\x7F^", {}, 1},
    {"LocalCursorKeys", "", {{0, 80}, {0, 80}, {0, 72}, {0, 80}, {0, 80}}, 1},
    {"LocalLetterP", "", {{'P', 0x19}}, 2},
    {"OtherKeys", "x\x1B[C\x1B[Dq", {{0, 75}, {0, 77}, {'a', 0x1E}}, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, MenuLoopTest, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, OtherKeysChangeNothingOnEitherScreen) {
  fossil::MemoryLine& line = CallerOnLine();
  DrawMenuScreen();
  std::string before = Screen();
  line.sent.clear();
  pc::PushKey(0, 59);  // F1
  line.incoming = "a\x1B[C\x1BxZ\x1B[Z\x18";
  RunMenuLoop();
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(Screen(), before);
}

TEST_F(MenuTest, NoEntriesReadsNoEntry) {
  fossil::MemoryLine& line = CallerOnLine();
  state.doorConfig.entryCount = 0;
  state.doorConfig.entries[0] = {"POISON", "POISON"};
  state.doorConfig.entries[19] = {"POISON", "POISON"};
  DrawMenuScreen();
  line.incoming = "\x1B[A\x1B[B\rP\r\x18";
  RunMenuLoop();
  EXPECT_EQ(line.sent.find("POISON"), std::string::npos);
  EXPECT_EQ(Screen().find("POISON"), std::string::npos);
  EXPECT_EQ(line.sent.substr(line.sent.size() - 7), E + "[25;1H");
}

TEST_F(MenuTest, CallerHangingUpInTheMenuEndsTheDoor) {
  fossil::MemoryLine& line = CallerOnLine();
  DrawMenuScreen();
  line.incoming = "\x1B[B";
  line.carrier = false;
  EXPECT_EQ(ExitCodeOf([] { RunMenuLoop(); }), 5);
  EXPECT_EQ(ScreenRow(1).substr(0, 15), "\xFE Carrier lost!");
}

// Enter shows the advert and a prompt, whose own Enter brings the menu back. The virtual
// clock runs the prompt's frames at once.
class AdvertTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    pc::UseVirtualClockForTest();
    fs::create_directory("ADS");
  }
  // Undoes SetUp in reverse order, so that the virtual clock does not outlive this fixture.
  void TearDown() override {
    pc::UseRealClockForTest();
    MenuTest::TearDown();
  }
};

TEST_F(AdvertTest, EnterShowsTheAdvertThenThePromptThenTheMenu) {
  fossil::MemoryLine& line = CallerOnLine();
  const std::string advert = E + "[2J" + E + "[1;35mTWO\r\n";
  WriteFile("ADS/TWO.ANS", advert);
  DrawMenuScreen();
  line.sent.clear();
  // Down to the second board, Enter, then the prompt's Enter and Ctrl-X in the menu.
  line.incoming = "\x1B[B\r\r\x18";
  RunMenuLoop();
  const size_t shown = line.sent.find(E + "[0;30;40m" + E + "[2J" + advert);
  ASSERT_NE(shown, std::string::npos);
  const size_t prompt = line.sent.find(kContinueText, shown);
  ASSERT_NE(prompt, std::string::npos);
  const size_t menu = line.sent.find(kCreditLine, prompt);
  ASSERT_NE(menu, std::string::npos);
  EXPECT_NE(line.sent.find(E + "[2J", prompt), std::string::npos);
  // The menu again, the bar still on the second board.
  EXPECT_EQ(state.currentEntry, 2);
  EXPECT_EQ(AttrAt(57, 6), 0x4F);
  EXPECT_EQ(ScreenRow(6).substr(56, 18), kName2);
  EXPECT_FALSE(pc::CursorVisible());
  EXPECT_EQ(line.sent.substr(line.sent.size() - 7), E + "[25;1H");
}

TEST_F(AdvertTest, EveryStyleEndsWithTheCursorHidden) {
  CallerOnLine();
  for (int i = 0; i < 12; ++i) {  // each advert picks a style from the clock
    // The step grows with i, so that the rounds read different clock values as seeds; the first
    // round does not move the clock.
    pc::AdvanceVirtualClock(uint64_t{7919} * 1000000 * i);
    // Queued beforehand, since ShowAdvert does not return until the prompt has its Enter.
    pc::PushKey('\r', 0x1C);
    ShowAdvert("ADS\\NONE");
    EXPECT_FALSE(pc::CursorVisible());
    EXPECT_EQ(ScreenRow(5).substr(56, 5), "Alpha");
  }
}

TEST_F(AdvertTest, MissingAdvertStillGetsItsPrompt) {
  fossil::MemoryLine& line = CallerOnLine();
  line.incoming = "\r";
  ShowAdvert("ADS\\NONE");
  EXPECT_NE(line.sent.find(kContinueText), std::string::npos);
  EXPECT_EQ(line.sent.find("Error"), std::string::npos);
}

TEST_F(AdvertTest, CallerHangingUpDuringTheAdvertEndsTheDoor) {
  fossil::MemoryLine& line = CallerOnLine();
  WriteFile("ADS/TWO.ANS", std::string(1000, 'x'));
  line.carrier = false;
  EXPECT_EQ(ExitCodeOf([] { ShowAdvert("ADS\\TWO"); }), 5);
  EXPECT_EQ(line.sent.find(kContinueText), std::string::npos);
  EXPECT_EQ(ScreenRow(1).substr(0, 15), "\xFE Carrier lost!");
}

TEST_F(AdvertTest, LocalSessionShowsTheAdvertOnTheLocalScreenOnly) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(0);
  session::state.comPort = 0;
  session::state.ansiOn = true;
  line.carrier = false;
  WriteFile("ADS/TWO.ANS", E + "[1;35mTWO");
  pc::PushKey('\r', 0x1C);
  ShowAdvert("ADS\\TWO");
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(ScreenRow(5).substr(56, 5), "Alpha");  // the menu again
}

// The whole start-up from the host's files, the menu and the end with Ctrl-X.
class DoorRunTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetDoor();
    dos::SetProgramPathForTest((dir_ / "zarnad").string());
    WriteFile("ZARN!AD.CFG",
              "X = 10\r\nY = 2\r\nLAENGE = 12\r\nBBS = \xFE"
              "Board@B\r\n");
    std::string modem(1159, '\0');
    modem[0] = 1;
    WriteFile("MODEM.RA", modem);
  }
  void Lines(uint16_t n) {
    std::string r(2363, '\0');
    r[723] = static_cast<char>(n & 0xFF);
    r[724] = static_cast<char>(n >> 8);
    WriteFile("EXITINFO.BBS", r);
  }
};

TEST_F(DoorRunTest, FiftyLinesRunInTheEightPixelFontMode) {
  Lines(50);
  fossil::MemoryLine& line = fossil::UseMemoryLine(0);
  uint16_t startMode = console::CurrentTextMode();
  StartDoor();
  EXPECT_EQ(console::ScreenRows(), 50);
  EXPECT_EQ(console::CurrentTextMode(), console::kC80 + console::kFont8x8);
  EXPECT_EQ(console::WhereY(), 50);
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_FALSE(pc::CursorVisible());
  // X = 10 is index 9, Y = 2 puts the first board on row 3, and LAENGE = 12 leaves 7 blocks after
  // the 5 letters.
  EXPECT_EQ(ScreenRow(3).substr(9, 12), "Board" + Fill(7));
  EXPECT_NE(line.sent.find(E + "[50;1H"), std::string::npos);
  line.incoming = "\x18";
  RunMenuLoop();
  size_t sentBefore = line.sent.size();
  EXPECT_EQ(ExitCodeOf([] { EndDoor(); }), 0);
  EXPECT_EQ(console::CurrentTextMode(), startMode);
  EXPECT_EQ(console::ScreenRows(), 25);
  EXPECT_EQ(pc::CursorType(), 0x0607);
  EXPECT_EQ(line.sent.size(), sentBefore);  // nothing more to the caller
}

TEST_F(DoorRunTest, WithoutSessionFileTheCursorParksOnRow24) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(0);
  line.carrier = false;  // a local session, for the sysop at the keyboard
  pc::AssumeLocalKeyboardForTest(true);
  StartDoor();
  EXPECT_EQ(console::ScreenRows(), 25);
  EXPECT_EQ(console::WhereY(), 24);
  EXPECT_EQ(line.sent, "");
  pc::PushKey(24, 0x2D);
  RunMenuLoop();
  pc::AssumeLocalKeyboardForTest(false);
  EXPECT_EQ(line.calls, 1);  // the carrier test at start-up only
}

}  // namespace
