#include "door/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include "door/state.h"
#include "session/test_support.h"

namespace {

using door_test::DoorFixture;
using door_test::ExitCodeOf;
using door_test::WriteFile;
using namespace door;
namespace fs = std::filesystem;

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct LookupCase {
  const char* name;
  std::string file;
  std::string key;
  uint8_t startLine;
  std::string value;
  uint8_t foundLine;
};

class GetConfigValueTest : public DoorFixture, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(GetConfigValueTest, Finds) {
  const LookupCase& c = GetParam();
  WriteFile("T.CFG", c.file);
  // 77 is not an expected line in the table, so the check fails unless the lookup sets the number,
  // even to 0.
  uint8_t found = 77;
  // Lower case on purpose: the file was written as T.CFG and must still be found.
  EXPECT_EQ(GetConfigValue(c.key, "t.cfg", c.startLine, &found), c.value);
  EXPECT_EQ(found, c.foundLine);
}

// Filler for line numbering; the text passed in must not contain the key looked for.
std::string Lines(int n, const std::string& text) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text + "\r\n";
  return out;
}

const LookupCase kLookups[] = {
    {"Plain", "X = 57\r\n", "X", 1, "57", 1},
    {"NoSpaces", "x=$3C\r\n", "X", 1, "$3C", 1},
    {"CommentIgnored", ";X = 5\r\nY=1\r\n", "X", 1, "", 0},
    {"SemicolonNotInColumnOne", " ;X = 5\r\n", "X", 1, "5", 1},
    {"KeyAnywhereAnyCase", "a\r\nboxx is = 9\r\n", "X", 1, "9", 2},
    {"KeyInsideAWord", "BBS = Xanadu@X\r\nX = 3\r\n", "X", 1, "Xanadu@X", 1},
    {"LastEquals", "A = b = c\r\n", "a", 1, "c", 1},
    {"TrailingSpacesKept", "X =   57  \r\n", "X", 1, "57  ", 1},
    {"NoEqualsStopsTheLookup", "X 57\r\nX = 1\r\n", "X", 1, "", 1},
    {"OnlySpacesAfterEquals", "X =   \r\nX = 1\r\n", "X", 1, "", 1},
    {"NotFound", "A = 1\r\n", "X", 1, "", 0},
    {"StartLineSkipsEarlier", "X=1\r\nX=2\r\n", "X", 2, "2", 2},
    {"StartLineBeyondTheEnd", "X=1\r\nX=2\r\n", "X", 3, "", 0},
    {"LastLineWithoutLineEnd", "A=1\r\nX=5", "X", 1, "5", 2},
    {"LfLineEnds", "A=1\nX=2\n", "X", 1, "2", 2},
    {"Line99IsRead", Lines(98, "A") + "X=1\r\n", "X", 1, "1", 99},
    {"Line100IsNot", Lines(99, "A") + "X=1\r\n", "X", 1, "", 0},
    {"OnlyHundredColumns", std::string(100, 'a') + "X=1\r\n", "X", 1, "", 0},
    {"ValueCutAtColumn100", "X=" + std::string(200, 'v') + "\r\n", "X", 1, std::string(98, 'v'), 1},
    {"EndOfFileByte", "A=1\r\n\x1AX=2\r\n", "X", 1, "", 0},
    {"RestOfALongLineIgnored", std::string(900, 'a') + "X=9\r\nX=1\r\n", "X", 1, "1", 2},
    {"CrLfSplitOverReads", std::string(511, 'a') + "\r\nX=1\r\n", "X", 1, "1", 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, GetConfigValueTest, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

class ConfigTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetDoor();
    dos::SetProgramPathForTest((dir_ / "zarnad").string());
  }
  void Config(const std::string& text) { WriteFile(dir_ / "ZARN!AD.CFG", text); }
};

TEST_F(ConfigTest, MissingFileGivesIoFailure) {
  uint8_t found = 9;
  EXPECT_EQ(GetConfigValue("X", "NOPE.CFG", 1, &found), "IOFAILURE");
  EXPECT_EQ(found, 0);
}

TEST_F(ConfigTest, HugeFilesAreReadOnlyAsFarAsTheLinesLookedAt) {
  // Sparse: gigabytes of zero bytes that take no room, with no line end in them.
  auto huge = [](const std::string& text) {
    WriteFile("HUGE.CFG", text);
    fs::resize_file("HUGE.CFG", uint64_t{4} << 30);
  };
  alarm(10);  // reading on to the end fails the test instead of hanging it
  uint8_t found = 0;
  huge(Lines(98, "A") + "X = 7\r\n");
  EXPECT_EQ(GetConfigValue("X", "HUGE.CFG", 1, &found), "7");
  EXPECT_EQ(found, 99);
  // Here the zero bytes form an endless second line, and the byte limit must stop the reading.
  huge("X = 8\r\n");
  EXPECT_EQ(GetConfigValue("X", "HUGE.CFG", 1, &found), "8");
  EXPECT_EQ(GetConfigValue("X", "HUGE.CFG", 2, &found), "");
  EXPECT_EQ(found, 0);
  // Cancels the timer, which would otherwise end the process during a later test.
  alarm(0);
}

TEST_F(ConfigTest, EachLookupReadsTheFileAgain) {
  uint8_t found = 0;
  WriteFile("T.CFG", "X=1\r\n");
  EXPECT_EQ(GetConfigValue("X", "T.CFG", 1, &found), "1");
  // LoadConfig depends on this: after writing the default file it asks for X again and must see
  // the new content.
  WriteFile("T.CFG", "X=2\r\n");
  EXPECT_EQ(GetConfigValue("X", "T.CFG", 1, &found), "2");
}

TEST(ConfigNumberTest, ReadsNumbersOnly) {
  // Spaces are accepted before the number but not after it, hex needs "$" rather than "0x", and a
  // sign may precede the "$".
  struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"57", true, 57},   {"  57", true, 57}, {"57 ", false, 0}, {"$3C", true, 60},
      {"$ff", true, 255}, {"-1", true, -1},   {"+5", true, 5},   {"-$10", true, -16},
      {"300", true, 300}, {"", false, 0},     {"$", false, 0},   {"-", false, 0},
      {"5a", false, 0},   {"0x10", false, 0}, {"$1G", false, 0}, {"99999999999", false, 0}};
  for (const auto& c : cases) {
    int32_t n = 12345;
    EXPECT_EQ(ParseNumber(c.text, &n), c.ok) << c.text;
    // The number has no meaning after a failure, so it is compared on success only.
    if (c.ok) {
      EXPECT_EQ(n, c.value) << c.text;
    }
  }
}

TEST(ConfigEntryTest, NameAndPath) {
  EXPECT_EQ(ExtractName("\xFE  Name@C:\\ADS\\NAME"), "  Name");
  EXPECT_EQ(ExtractPath("\xFE  Name@C:\\ADS\\NAME"), "C:\\ADS\\NAME");
  EXPECT_EQ(ExtractName("Name"), "Name");
  EXPECT_EQ(ExtractPath("Name"), "Name");
  // Text before the marker is dropped from the name, while a value without "@" is used whole as
  // the path.
  EXPECT_EQ(ExtractName("skip\xFEName"), "Name");
  EXPECT_EQ(ExtractPath("skip\xFEName"), "skip\xFEName");
  EXPECT_EQ(ExtractName("a@b\xFEName@path"), "Name");            // the "@" after the marker
  EXPECT_EQ(ExtractPath("a@b\xFEName@path"), "b\xFEName@path");  // the first "@"
}

// What LoadConfig should have made of a file: the settings and each board's name and path.
struct ExpectedConfig {
  int boxX, boxY, barLength, foreground, background, lightbar;
  std::vector<std::pair<std::string, std::string>> boards;
};

void ExpectConfig(const ExpectedConfig& e) {
  const DoorConfig& c = state.doorConfig;
  EXPECT_EQ(c.boxX, e.boxX);
  EXPECT_EQ(c.boxY, e.boxY);
  EXPECT_EQ(c.barLength, e.barLength);
  EXPECT_EQ(c.foreground, e.foreground);
  EXPECT_EQ(c.background, e.background);
  EXPECT_EQ(c.lightbar, e.lightbar);
  ASSERT_EQ(c.entryCount, e.boards.size());
  for (size_t i = 0; i < e.boards.size(); ++i) {
    EXPECT_EQ(c.entries[i].displayName, e.boards[i].first) << "board " << i + 1;
    EXPECT_EQ(c.entries[i].advertPath, e.boards[i].second) << "board " << i + 1;
  }
}

TEST_F(ConfigTest, SettingsAndBoards) {
  Config(
      "X = 57 \r\n"  // trailing space: not a number
      "Y = -1\r\n"
      "LAENGE = 300\r\n"  // low 8 bits
      "FOREGROUND = $0E\r\n"
      "BBS = \xFE  Name@C:\\ADS\\NAME\r\n"
      "BBS =\r\n"  // skipped, not counted
      "BBS = Plain\r\n"
      "BBS = \xFE" +
      std::string(45, 'n') + "@" + std::string(45, 'p') +
      "\r\n"
      ";BBS = commented\r\n"
      "BBS = \xFELast@LAST");  // last line, no line end
  LoadConfig();
  ExpectConfig({60,
                255,
                44,
                14,
                0,  // missing: the default
                3,
                {{"  Name", "C:\\ADS\\NAME"},
                 {"Plain", "Plain"},
                 {std::string(40, 'n'), std::string(40, 'p')},
                 {"Last", "LAST"}}});
}

TEST_F(ConfigTest, ABoardLineBeforeTheSettingIsTakenForIt) {
  Config("BBS = \xFEYellow Board@Y\r\nY = 7\r\n");
  LoadConfig();
  EXPECT_EQ(state.doorConfig.boxY, 1);  // "Yellow Board@Y" is no number
  EXPECT_EQ(state.doorConfig.entryCount, 1);
}

TEST_F(ConfigTest, TwentyBoardsAtMost) {
  std::string text = "BBS =\r\nBBS = \r\n";
  for (int i = 1; i <= 25; ++i) text += "BBS = Board" + std::to_string(i) + "\r\n";
  Config(text);
  LoadConfig();
  ASSERT_EQ(state.doorConfig.entryCount, 20);
  EXPECT_EQ(state.doorConfig.entries[0].displayName, "Board1");
  EXPECT_EQ(state.doorConfig.entries[19].displayName, "Board20");
}

TEST_F(ConfigTest, MissingFileIsAnnouncedAndRecreated) {
  fossil::MemoryLine& line = CallerOnLine();
  console::ClearScreen();
  LoadConfig();
  std::string expected;
  for (std::string_view l : kDefaultConfigText) expected += std::string(l) + "\r\n";
  std::ifstream in(dir_ / "ZARN!AD.CFG", std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, expected);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 30);
  EXPECT_EQ(kDefaultConfigText[0].size(), 57u);
  EXPECT_EQ(kDefaultConfigText[20], ";     \x1F");
  // The notice, on the local screen only.
  EXPECT_EQ(door_test::ScreenRow(10).substr(21, 36), "CANT FIND ADVERT.CFG...CREATING NEW!");
  EXPECT_EQ(door_test::CharAt(11, 8), 0xC9);
  EXPECT_EQ(door_test::CharAt(69, 12), 0xBC);
  EXPECT_EQ(line.sent, "");
  // The values of the default file and its six boards.
  ExpectConfig({57,
                4,
                18,
                15,
                0,
                4,
                {{"  ../\\KoBALT/\\..", "C:\\BOX\\ADS\\KOBALT"},
                 {"  SCHACH-LiGA", "C:\\box\\ads\\sc-liga"},
                 {"   NeBeLHoRN", "C:\\BOX\\ADS\\nebel"},
                 {"Silent Harbour", "C:\\BOX\\ADS\\SILH2"},
                 {"    Blue Vault", "C:\\BOX\\ADS\\vault"},
                 {"Copper Line Hub", "C:\\box\\ads\\clh"}}});
}

TEST_F(ConfigTest, CreationFailureEndsWithTheDosError) {
  // The codes are DOS errors: 3 is path not found, 5 is access denied. The order matters: the
  // first case points the program path at a missing directory, the second sets it back, and the
  // last two rely on that.
  struct {
    std::function<void()> setUp;
    int code;
  } cases[] = {
      {[this] { dos::SetProgramPathForTest((dir_ / "gone" / "zarnad").string()); }, 3},
      {[this] {
         dos::SetProgramPathForTest((dir_ / "zarnad").string());
         fs::create_directory(dir_ / "ZARN!AD.CFG");
       },
       5},
      // Neither is a file to read or to write the default text into.
      {[this] { ASSERT_EQ(mkfifo((dir_ / "ZARN!AD.CFG").c_str(), 0600), 0); }, 5},
      {[this] { fs::create_symlink("/dev/zero", dir_ / "ZARN!AD.CFG"); }, 5},
  };
  alarm(10);  // a read that blocks or never ends fails the test instead of hanging it
  for (auto& c : cases) {
    // Removes whatever the previous case left, be it a directory, a FIFO or a link; for the link,
    // its target is untouched.
    fs::remove_all(dir_ / "ZARN!AD.CFG");
    c.setUp();
    console::ClearScreen();
    // LoadConfig ends the program here, so its exit code is caught instead of a return.
    EXPECT_EQ(ExitCodeOf([] { LoadConfig(); }), c.code);
    // Written at the cursor, after the notice's text, wrapping as the console does.
    std::string screen;
    // The rows are joined into one string because the message may wrap from one row to the next.
    // Offset 805, for example, is column 805 % 80 + 1 = 6 of row 805 / 80 + 1 = 11.
    for (int y = 1; y <= 25; ++y) screen += door_test::ScreenRow(y);
    size_t at = screen.find("UNABLE TO CREATE ZARN!AD.CFG !!!");
    bool shown = at != std::string::npos;
    if (shown) {
      EXPECT_EQ(
          door_test::AttrAt(static_cast<int>(at % 80) + 1, static_cast<int>(at / 80) + 1) & 0x0F,
          12);
    }
    EXPECT_TRUE(shown) << c.code;
  }
  alarm(0);
}

}  // namespace
