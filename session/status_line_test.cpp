#include "session/status_line.h"

#include <functional>
#include <utility>

#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::AttrAt;
using door_test::DoorFixture;
using door_test::ScreenRow;
using namespace session;

// An 80-column row with each text starting at its column.
std::string Row(std::initializer_list<std::pair<int, std::string>> texts) {
  // Columns count from 1, hence the minus one. A text that runs past column 80 lengthens the
  // string, so the result is cut back to 80.
  std::string row(80, ' ');
  for (const auto& [column, text] : texts) row.replace(column - 1, text.size(), text);
  return row.substr(0, 80);
}

void SetCaller() {
  SessionInfo& s = state.sessionInfo;
  s.exitInfoLoaded = true;
  s.userName = "Test Caller";
  s.handle = "tc";
  s.baudRate = 38400;
  s.errorFreeConnect = true;
  s.lastCallTime = "12:34";
  s.lastCallDate = "05-06-93";
  s.birthDate = "01-02-70";
  s.userAttrib = 4;
  s.userAttrib2 = 2;
  s.screenLines = 50;
}

// change edits the full caller before the draw; line1 and line2 are the complete 80-column rows
// expected.
struct StatusCase {
  const char* name;
  std::function<void(SessionInfo&)> change;
  std::string line1, line2;
};

class StatusLineTest : public DoorFixture, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, DrawsBothLines) {
  const StatusCase& c = GetParam();
  SetCaller();
  c.change(state.sessionInfo);
  console::SetTextMode(console::kC80 + console::kFont8x8);
  DrawStatusLine();
  EXPECT_EQ(ScreenRow(48), c.line1);
  EXPECT_EQ(ScreenRow(49), c.line2);
}

// The emulation text is 29 characters long and starts in column 52, so it ends exactly in column
// 80.
const std::string kLine2 =
    Row({{1, " Handle: tc"}, {30, "Birthdate: 01-02-70"}, {52, "Emulation: ANSI AVT Lines: 50"}});

// A 25-character name after the 7 of " Name: " leaves the cursor in column 33, past 30, so the
// speed follows at once; 21 characters leave it in column 29, and one space is added. 0xFD is
// every bit but bit 1 and 0xFB every bit but bit 2, which proves that no other bit is taken for
// the emulation. " AVT" brings its own leading space, hence two spaces when ANSI is absent.
const StatusCase kCases[] = {
    {"Full", [](SessionInfo&) {},
     Row({{1, " Name: Test Caller"},
          {30, "Baud: 38400 /ARQ"},
          {52, "Lastcall: 12:34 at 05-06-93"}}),
     kLine2},
    {"NoArq", [](SessionInfo& s) { s.errorFreeConnect = false; },
     Row({{1, " Name: Test Caller"}, {30, "Baud: 38400"}, {52, "Lastcall: 12:34 at 05-06-93"}}),
     kLine2},
    {"LongNameLeavesNoPadding", [](SessionInfo& s) { s.userName = "Twenty-Five Characters!!!"; },
     Row({{1, " Name: Twenty-Five Characters!!!Baud: 38400 /ARQ"},
          {52, "Lastcall: 12:34 at 05-06-93"}}),
     kLine2},
    {"NameEndingBeforeColumn30", [](SessionInfo& s) { s.userName = "Twenty-One Characters"; },
     Row({{1, " Name: Twenty-One Characters"},
          {30, "Baud: 38400 /ARQ"},
          {52, "Lastcall: 12:34 at 05-06-93"}}),
     kLine2},
    {"OnlyAnsi", [](SessionInfo& s) { s.userAttrib2 = 0xFD; },
     Row({{1, " Name: Test Caller"},
          {30, "Baud: 38400 /ARQ"},
          {52, "Lastcall: 12:34 at 05-06-93"}}),
     Row({{1, " Handle: tc"}, {30, "Birthdate: 01-02-70"}, {52, "Emulation: ANSI Lines: 50"}})},
    {"OnlyAvatar", [](SessionInfo& s) { s.userAttrib = 0xFB; },
     Row({{1, " Name: Test Caller"},
          {30, "Baud: 38400 /ARQ"},
          {52, "Lastcall: 12:34 at 05-06-93"}}),
     Row({{1, " Handle: tc"}, {30, "Birthdate: 01-02-70"}, {52, "Emulation:  AVT Lines: 50"}})},
    {"NeitherBit",
     [](SessionInfo& s) {
       s.userAttrib = 0;
       s.userAttrib2 = 0;
       s.screenLines = 0;
     },
     Row({{1, " Name: Test Caller"},
          {30, "Baud: 38400 /ARQ"},
          {52, "Lastcall: 12:34 at 05-06-93"}}),
     Row({{1, " Handle: tc"}, {30, "Birthdate: 01-02-70"}, {52, "Emulation:  Lines: 0"}})},
};

INSTANTIATE_TEST_SUITE_P(Cases, StatusLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class StatusLinePlaceTest : public DoorFixture {};

TEST_F(StatusLinePlaceTest, FiftyRowsUseRows48And49BlackOnGreyAndPutTheCursorBack) {
  // With a caller on the line, anything sent by mistake would turn up in line.sent.
  fossil::MemoryLine& line = CallerOnLine();
  SetCaller();
  console::SetTextMode(console::kC80 + console::kFont8x8);
  // The two marks stand outside the panel: x where a panel drawn at the top would overwrite it, z
  // in the window's third row, just below the text.
  console::GotoXY(50, 2);
  console::Write("x");
  console::GotoXY(50, 50);
  console::Write("z");
  // Differs from 7, so the check below shows that the attribute is set to 7 rather than restored.
  console::SetTextAttr(0x1E);
  console::GotoXY(7, 9);
  DrawStatusLine();
  EXPECT_EQ(ScreenRow(48).substr(0, 12), " Name: Test ");
  EXPECT_EQ(ScreenRow(49).substr(0, 11), " Handle: tc");
  // Column 29 is padding between two fields. Column 80 is cleared space in row 48 but the last
  // written character in row 49.
  for (int y : {48, 49})
    for (int x : {1, 29, 80}) EXPECT_EQ(AttrAt(x, y), 0x70) << x << "," << y;
  // Line 2 ends in column 80: the row below it is not cleared.
  EXPECT_EQ(door_test::CharAt(50, 50), 'z') << "row 50 is never written";
  EXPECT_EQ(door_test::CharAt(50, 2), 'x');
  EXPECT_EQ(console::WhereX(), 7);
  EXPECT_EQ(console::WhereY(), 9);
  EXPECT_EQ(console::TextAttr(), 7);
  EXPECT_EQ(line.sent, "") << "the caller never sees it";
  console::GotoXY(1, 50);  // the window is the whole screen again
  EXPECT_EQ(console::WhereY(), 50);
}

TEST_F(StatusLinePlaceTest, TwentyFiveRowsRefuseTheWindowAndUseRows1And2) {
  SetCaller();
  console::GotoXY(30, 20);
  console::SetTextAttr(0x0E);
  DrawStatusLine();
  EXPECT_EQ(ScreenRow(1).substr(0, 12), " Name: Test ");
  EXPECT_EQ(ScreenRow(2).substr(0, 11), " Handle: tc");
  EXPECT_EQ(AttrAt(80, 2), 0x70);
  EXPECT_EQ(AttrAt(1, 3), 0x07);
  EXPECT_EQ(console::WhereX(), 30);
  EXPECT_EQ(console::WhereY(), 20);
  EXPECT_EQ(console::TextAttr(), 7);
}

TEST_F(StatusLinePlaceTest, NothingWithoutASessionRecord) {
  SetCaller();
  state.sessionInfo.exitInfoLoaded = false;
  console::SetTextMode(console::kC80 + console::kFont8x8);
  console::SetTextAttr(0x1E);
  console::GotoXY(3, 4);
  DrawStatusLine();
  for (int y = 1; y <= 50; ++y) {
    EXPECT_EQ(ScreenRow(y), std::string(80, ' ')) << "row " << y;
    EXPECT_EQ(AttrAt(1, y), 7) << "row " << y;
  }
  EXPECT_EQ(console::WhereX(), 3);
  EXPECT_EQ(console::WhereY(), 4);
  EXPECT_EQ(console::TextAttr(), 7);
}

}  // namespace
