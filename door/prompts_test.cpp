#include "door/prompts.h"

#include "door/menu.h"
#include "platform/pc/timer.h"
#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::AttrAt;
using door_test::DoorFixture;
using door_test::ScreenRow;
using namespace door;

// A std::string, so that E + "..." joins text; two bare literals could not be added.
const std::string E = "\x1B";
// One unit of WaitRetraces: 480 lines at 31469 Hz.
constexpr double kUnitMs = 480 * 1000.0 / 31469;

// The caller's Enter, arriving once the virtual clock has passed a time.
fossil::MemoryLine* enterLine = nullptr;
// Milliseconds on the virtual clock; 0 means that no Enter is pending.
uint64_t enterDueMs = 0;
void DeliverEnter() {
  if (enterLine && enterDueMs && pc::Milliseconds() >= enterDueMs) {
    enterLine->incoming += '\r';
    // Makes the delivery happen once: later waits find 0 and add no second Enter.
    enterDueMs = 0;
  }
}

class PromptTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    pc::UseVirtualClockForTest();
    pc::AddBeforeWaitHook(DeliverEnter);
    session::state.sessionInfo.screenLines = 25;
    console::ClearScreen();
  }
  void TearDown() override {
    enterLine = nullptr;
    enterDueMs = 0;
    pc::UseRealClockForTest();
    DoorFixture::TearDown();
  }
  // As ShowAdvert leaves it: the screen black, the cursor at column 20 of the bottom row.
  fossil::MemoryLine& Caller() {
    fossil::MemoryLine& line = CallerOnLine();
    session::state.curFg = 0;
    session::state.curBg = 0;
    console::SetTextAttr(0);
    console::GotoXY(20, 25);
    return line;
  }
  // Runs the style with Enter arriving in the middle of its unit number `units`; gives the
  // units the prompt took.
  double RunUntilEnterAfter(uint8_t style, fossil::MemoryLine& line, double units) {
    const uint64_t start = pc::Milliseconds();
    enterLine = &line;
    enterDueMs = start + static_cast<uint64_t>((units - 0.5) * kUnitMs);
    RunContinuePrompt(style);
    return (pc::Milliseconds() - start) / kUnitMs;
  }
  std::string Row25(int from, int to) { return ScreenRow(25).substr(from - 1, to - from + 1); }
};

struct TypedAhead {
  uint8_t style;
  int units;  // the pace of the first step
  std::string sent;
};

// With Enter already waiting, the time taken shows how long each style animates before it first
// looks at the keys. Style 2 draws four frames in its 28 units; style 4 handles a single letter in
// 8.
TEST_F(PromptTest, EnterTypedAheadEndsAfterTheFirstStep) {
  const std::string text = kContinueText;
  // Puts the caller's cursor at the start of the bottom row. Style 1 sends it after each
  // character, style 2 after each side, styles 3 and 5 once per step, and style 4 not at all in
  // its first step.
  const std::string park = E + "[25;1H";
  const TypedAhead cases[] = {
      {1, 1,
       E + "[25;20H" + E + "[1;30m" + text +       //
           E + "[25;20H" + E + "[0;36mP" + park +  //
           E + "[25;21H" + E + "[1;36mR" + park +  //
           E + "[25;22H" + E + "[1;37mE" + park +  //
           E + "[25;23HS" + park +                 //
           E + "[25;24H" + E + "[1;36mS" + park +  //
           E + "[25;25H" + E + "[0;36m " + park},  //
      {2, 28,
       E + "[25;16H" + E + "[1;30m[    ]" + E + "[0;36m" + text + E + "[1;30m[    ]" + E +
           "[1;37m" +                                                               //
           E + "[25;17H\xFE   " + park + E + "[25;63H   \xFE" + park +              //
           E + "[25;17H\xF9\xFE  " + park + E + "[25;63H  \xFE\xF9" + park +        //
           E + "[25;17H\xFA\xF9\xFE " + park + E + "[25;63H \xFE\xF9\xFA" + park +  //
           E + "[25;17H \xFA\xF9\xFE" + park + E + "[25;63H\xFE\xF9\xFA " + park},  //
      {3, 7,
       E + "[25;19H" + E + "[0;36m" + text +                                       //
           E + "[25;15H-" + E + "[1;36m-" + E + "[1;37m-" +                        //
           E + "[25;60H-" + E + "[1;36m-" + E + "[0;36m-" + park + E + "[24;1H"},  //
      {4, 8, E + "[25;20H" + E + "[1;37mP\b" + E + "[0;37mP\b" + E + "[1;30mP"},
      {5, 4,
       E + "[0;37m " + text + E + "[25;20H" + E + "[0;36m\xB4" + E + "[25;61H\xC4" + E +
           "[25;60H\xC3" + park},
  };
  for (const TypedAhead& c : cases) {
    fossil::MemoryLine& line = Caller();
    // Leaves just the prompt's own bytes for the comparison.
    line.sent.clear();
    line.incoming = "\r";
    const uint64_t start = pc::Milliseconds();
    RunContinuePrompt(c.style);
    EXPECT_EQ(line.sent, c.sent) << "style " << int(c.style);
    EXPECT_NEAR((pc::Milliseconds() - start) / kUnitMs, c.units, 0.1) << "style " << int(c.style);
    EXPECT_EQ(line.incoming, "");
  }
}

// The anchor is 20, so the left pair fills columns 16 to 21, the 40 letters 22 to 61 and the right
// pair 62 to 67.
TEST_F(PromptTest, BracketsAndTextAtTheirColumns) {
  fossil::MemoryLine& line = Caller();
  line.incoming = "\r";
  RunContinuePrompt(2);
  EXPECT_EQ(Row25(16, 21), "[ \xFA\xF9\xFE]");
  EXPECT_EQ(Row25(22, 61), kContinueText);
  EXPECT_EQ(Row25(62, 67), "[\xFE\xF9\xFA ]");
  EXPECT_EQ(AttrAt(16, 25), 0x08);
  EXPECT_EQ(AttrAt(22, 25), 0x03);
  // Column 20 holds the dot itself, at the right end of its run inside the left pair.
  EXPECT_EQ(AttrAt(20, 25), 0x0F);
  EXPECT_EQ(AttrAt(67, 25), 0x08);
}

// The text starts at 19, one left of the anchor, and a blank column separates it from the spinner
// on each side. The second frame shows mirrored strokes.
TEST_F(PromptTest, SpinnersAndTextAtTheirColumns) {
  fossil::MemoryLine& line = Caller();
  EXPECT_NEAR(RunUntilEnterAfter(3, line, 7 * 2), 14, 0.1);  // two frames
  EXPECT_EQ(Row25(15, 18), "\\\\\\ ");
  EXPECT_EQ(Row25(19, 58), kContinueText);
  EXPECT_EQ(Row25(59, 62), " ///");
  const uint8_t attrs[] = {0x03, 0x0B, 0x0F};  // brightest next to the text
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(AttrAt(15 + i, 25), attrs[i]);
    EXPECT_EQ(AttrAt(62 - i, 25), attrs[i]);
  }
}

// Position k starts at column 19 + k. Position 35 covers columns 54 to 59, the end of the text.
// Frame 36 is back at position 34, column 53, and gives up column 59. Frame 69 reaches position 1,
// column 20, and frame 70 is already at position 2, so neither end is shown twice.
TEST_F(PromptTest, SweepTurnsAtBothEndsWithoutAPause) {
  // Frame k shows the highlight at position k up to 35, then back down.
  struct {
    int frames;
    int first;     // column of the highlight's first character
    int restored;  // column given back to the base colour this frame
  } cases[] = {{35, 54, 53}, {36, 53, 59}, {69, 20, 26}, {70, 21, 20}};
  const uint8_t highlight[] = {0x03, 0x0B, 0x0F, 0x0F, 0x0B, 0x03};
  for (const auto& c : cases) {
    fossil::MemoryLine& line = Caller();
    EXPECT_NEAR(RunUntilEnterAfter(1, line, c.frames), c.frames, 0.1);
    EXPECT_EQ(Row25(20, 59), kContinueText);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(AttrAt(c.first + i, 25), highlight[i])
          << c.frames << " frames, column " << c.first + i;
    EXPECT_EQ(AttrAt(c.restored, 25), 0x08) << c.frames << " frames";
  }
}

// Each of the 40 letters takes 8 units, so the appear pass ends after 320 units and the vanish
// pass after 640. The letters stay on the screen as black on black.
TEST_F(PromptTest, FlickerLeavesTheTextInvisibleAfterTheVanishPass) {
  fossil::MemoryLine& line = Caller();
  EXPECT_NEAR(RunUntilEnterAfter(4, line, 80 * 8), 640, 0.1);
  EXPECT_EQ(Row25(20, 59), kContinueText);
  for (int x = 20; x <= 59; ++x) EXPECT_EQ(AttrAt(x, 25), 0x00) << "column " << x;
}

TEST_F(PromptTest, FlickerShowsTheTextAfterTheAppearPass) {
  fossil::MemoryLine& line = Caller();
  RunUntilEnterAfter(4, line, 40 * 8);
  for (int x = 20; x <= 59; ++x) EXPECT_EQ(AttrAt(x, 25), 0x08) << "column " << x;
}

// After 80 units the two ends meet in columns 40 and 41 with 20 dashes on either side. After 160
// they are back at 20 and 61, with the 40 letters between them.
TEST_F(PromptTest, ZipperClosesOverTheTextAndOpensAgain) {
  fossil::MemoryLine& line = Caller();
  const std::string dash = "\xC4";
  RunUntilEnterAfter(5, line, 20 * 4);
  std::string closed;
  for (int i = 0; i < 20; ++i) closed += dash;
  closed += "\xB4\xC3";
  for (int i = 0; i < 20; ++i) closed += dash;
  EXPECT_EQ(Row25(20, 61), closed);
  EXPECT_EQ(AttrAt(20, 25), 0x03);
  EXPECT_TRUE(pc::CursorVisible());  // shown again at the end

  // Starts afresh from the anchor, as the first run left the cursor and the row changed.
  fossil::MemoryLine& again = Caller();
  RunUntilEnterAfter(5, again, 40 * 4);
  EXPECT_EQ(Row25(20, 61), "\xB4" + std::string(kContinueText) + "\xC3");
  EXPECT_EQ(AttrAt(21, 25), 0x07);
  EXPECT_EQ(AttrAt(61, 25), 0x03);
}

TEST_F(PromptTest, OtherKeysAreTakenAndIgnored) {
  // Style 3 polls once a frame: a local extended key costs one poll (the sysop-key
  // dispatch takes its scan code with it).
  Caller();
  pc::PushKey(0, 72);
  pc::PushKey('x', 0x2D);
  pc::PushKey('\r', 0x1C);
  const uint64_t start = pc::Milliseconds();
  RunContinuePrompt(3);
  // Three keys at one poll of 7 units each: the extended key, the x and the Enter that ends it.
  EXPECT_NEAR((pc::Milliseconds() - start) / kUnitMs, 3 * 7, 0.1);
  EXPECT_FALSE(console::KeyPressed());

  fossil::MemoryLine& line = Caller();
  line.incoming = "a\x1B[A\rZ";  // the key after the Enter is the menu's
  const uint64_t again = pc::Milliseconds();
  RunContinuePrompt(3);
  // The arrow key's sequence is not treated as one key: a, ESC, [, A and CR take a poll each, five
  // in all.
  EXPECT_NEAR((pc::Milliseconds() - again) / kUnitMs, 5 * 7, 0.1);
  EXPECT_EQ(line.incoming, "Z");
}

TEST_F(PromptTest, WithoutACallerTheLocalScreenAloneAtTheSamePace) {
  fossil::MemoryLine& line = Caller();
  session::state.remoteActive = false;
  pc::PushKey('\r', 0x1C);
  const uint64_t start = pc::Milliseconds();
  RunContinuePrompt(2);
  EXPECT_NEAR((pc::Milliseconds() - start) / kUnitMs, 28, 0.1);
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(Row25(22, 61), kContinueText);
}

TEST_F(PromptTest, CallerHangingUpDuringAPromptEndsTheDoor) {
  fossil::MemoryLine& line = Caller();
  line.carrier = false;
  EXPECT_EQ(door_test::ExitCodeOf([] { RunContinuePrompt(1); }), 5);
}

TEST(PromptStyleTest, EveryStyleAboutAsOften) {
  // Indexed by style, so slot 0 stays unused; the two ASSERTs keep the index within the array.
  int counts[6] = {};
  for (uint32_t seed = 0; seed < 10000; ++seed) {
    const uint8_t style = PickPromptStyle(seed);
    ASSERT_GE(style, 1);
    ASSERT_LE(style, 5);
    ++counts[style];
  }
  for (int style = 1; style <= 5; ++style) {
    // An even spread gives 2000 for each style; a tenth either way is accepted.
    EXPECT_GT(counts[style], 1800) << style;
    EXPECT_LT(counts[style], 2200) << style;
  }
}

}  // namespace
