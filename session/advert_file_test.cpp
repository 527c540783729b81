#include "session/advert_file.h"

#include "ansi/ansi.h"
#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::AttrAt;
using door_test::DoorFixture;
using door_test::ExitCodeOf;
using door_test::ScreenRow;
using door_test::WriteFile;
using namespace session;
namespace fs = std::filesystem;

struct NameCase {
  const char* name;
  bool ansi;
  const char* file;
};

// The search for the dot starts after the last separator; otherwise "../ads/board" would be cut at
// its very first dot and become ".ANS". Within the file name the first dot counts, so "a.b.c"
// gives "a.ANS".
TEST(ScreenFileNameTest, ReplacesOnlyTheFileNamesExtension) {
  const NameCase cases[] = {
      {"ADS\\SHOW", true, "ADS\\SHOW.ANS"},
      {"ADS\\SHOW", false, "ADS\\SHOW.ASC"},
      {"SHOW.TXT", true, "SHOW.ANS"},
      {"SHOW.ABCDE", true, "SHOW.ANS"},
      {"C:\\MY.ADS\\SHOW", true, "C:\\MY.ADS\\SHOW.ANS"},
      {"../ads/board", true, "../ads/board.ANS"},
      {"../ads/board.asc", false, "../ads/board.ASC"},
      {"a.b.c", true, "a.ANS"},
      {"ZARN!AD", true, "ZARN!AD.ANS"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(ScreenFileName(c.name, c.ansi), c.file) << c.name;
}

class AdvertFileTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ansi::InitAnsi();
    console::ClearScreen();
    fs::create_directory("ADS");
  }
  void TearDown() override {
    ansi::InitAnsi();
    DoorFixture::TearDown();
  }
  // The door's call: empty key sets.
  void Show(std::string_view name) {
    uint8_t stopKey = 0;
    ShowAnsiFile(name, {}, {}, &stopKey);
  }
};

TEST_F(AdvertFileTest, AnsPreferredAndSentByteForByte) {
  fossil::MemoryLine& line = CallerOnLine();
  // Colour, text, 255, the end-of-file byte and a SAUCE-like tail: all of it goes out.
  const std::string art =
      "\x1B[1;33;44mHi\xFF\r\n\x1A"
      "SAUCE00";
  WriteFile("ADS/SHOW.ANS", art);
  WriteFile("ADS/SHOW.ASC", "plain");
  Show("ADS\\SHOW");
  EXPECT_EQ(line.sent, art);
  EXPECT_EQ(ScreenRow(1).substr(0, 4), "Hi\xFF ");
  EXPECT_EQ(AttrAt(1, 1), 0x1E);
  EXPECT_EQ(ScreenRow(2).substr(0, 9),
            "\x1A"
            "SAUCE00 ");  // the local driver shows the glyph
  EXPECT_FALSE(state.remoteOnly);
}

TEST_F(AdvertFileTest, NeitherFileNamesTheAscOneLocallyOnly) {
  fossil::MemoryLine& line = CallerOnLine();
  DoorColor(0, 0);
  DoorClearScreen();
  line.sent.clear();
  Show("ADS\\SHOW");
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(ScreenRow(1).substr(0, 30), "Error: ADS\\SHOW.ASC not found ");
  // Black on black would hide it: light grey, and the door's colour stays.
  EXPECT_EQ(AttrAt(1, 1), 0x07);
  EXPECT_EQ(console::TextAttr(), 0x00);
  EXPECT_EQ(console::WhereY(), 2);
  EXPECT_FALSE(state.remoteOnly);
}

TEST_F(AdvertFileTest, NotFoundInVisibleColoursUsesThem) {
  console::SetTextAttr(0x1E);
  Show("MISSING");
  EXPECT_EQ(ScreenRow(1).substr(0, 28), "Error: MISSING.ASC not found");
  // Foreground 14 differs from background 1, so ReportNotFound leaves the colours alone.
  EXPECT_EQ(AttrAt(1, 1), 0x1E);
}

TEST_F(AdvertFileTest, WithoutAnsiOnlyTheAscIsTried) {
  fossil::MemoryLine& line = CallerOnLine();
  state.ansiOn = false;
  WriteFile("ADS/SHOW.ANS", "ansi");
  Show("ADS\\SHOW");
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(ScreenRow(1).substr(0, 26), "Error: ADS\\SHOW.ASC not fo");
}

TEST_F(AdvertFileTest, EmptyNameDoesNothingAtAll) {
  fossil::MemoryLine& line = CallerOnLine();
  // An empty name would turn into ".ANS"; as that file exists, it is the early return that keeps
  // it from being shown.
  WriteFile(".ANS", "nameless");
  Show("");
  EXPECT_EQ(line.calls, 0);
  EXPECT_EQ(ScreenRow(1), std::string(80, ' '));
}

TEST_F(AdvertFileTest, SequenceAcrossTheBlockBoundary) {
  fossil::MemoryLine& line = CallerOnLine();
  // Bytes 79 to 86 hold ESC [ 1 ; 3 1 m, cut after "[1;" by the block of 80.
  std::string art = std::string(77, '.') + "\r\n\x1B[1;31mX" + std::string(80, '-');
  // 77 dots, CR and LF take 79 bytes, so ESC is the last byte of the first block and the driver
  // has to carry the unfinished sequence over into its next write.
  WriteFile("ADS/CUT.ANS", art);
  Show("ADS\\CUT");
  EXPECT_EQ(line.sent, art);
  EXPECT_EQ(door_test::CharAt(1, 2), 'X');
  EXPECT_EQ(AttrAt(1, 2), 0x0C);
}

// One file on disk and the name the door is given: the file found goes out whole, and the
// local screen's first row shows the same text.
struct ShownFileCase {
  const char* what;
  const char* path;   // the file written (its directory made first)
  std::string bytes;  // what the caller gets
  bool readOnly;
  const char* name;  // the name the door is given
};

void PrintTo(const ShownFileCase& c, std::ostream* os) {
  *os << c.what;
}

class ShownFileTest : public AdvertFileTest, public ::testing::WithParamInterface<ShownFileCase> {};

TEST_P(ShownFileTest, SentWholeAndShownLocally) {
  const ShownFileCase& c = GetParam();
  fossil::MemoryLine& line = CallerOnLine();
  fs::create_directories(fs::path(c.path).parent_path());
  WriteFile(c.path, c.bytes);
  if (c.readOnly) fs::permissions(c.path, fs::perms::owner_read | fs::perms::group_read);
  Show(c.name);
  EXPECT_EQ(line.sent, c.bytes);
  EXPECT_EQ(ScreenRow(1), c.bytes + std::string(80 - c.bytes.size(), ' '));
  EXPECT_FALSE(state.remoteOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShownFileTest,
    ::testing::Values(
        ShownFileCase{"AscWhenThereIsNoAns", "ADS/SHOW.ASC", "plain text", false, "ADS\\SHOW.TXT"},
        ShownFileCase{"EmptyFileShowsNothing", "ADS/EMPTY.ANS", "", false, "ADS\\EMPTY"},
        ShownFileCase{"ReadOnlyFileIsShown", "ADS/RO.ANS", "read only", true, "ADS\\RO"},
        ShownFileCase{"DotInADirectoryStays", "MY.ADS/SHOW.ANS", "dotted", false, "my.ads\\show"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(AdvertFileTest, KeysTypedMeanwhileStayQueued) {
  fossil::MemoryLine& line = CallerOnLine();
  WriteFile("ADS/SHOW.ANS", std::string(500, 'a'));
  line.incoming = "\r";
  // One key now waits on the caller's line and one on the local keyboard; with no stop keys
  // CheckStopKey returns before it looks for either.
  pc::PushKey('q', 0x10);
  Show("ADS\\SHOW");
  EXPECT_EQ(line.sent.size(), 500u);
  EXPECT_EQ(line.incoming, "\r");
  EXPECT_TRUE(console::KeyPressed());
}

TEST_F(AdvertFileTest, StopKeyEndsAfterTheBlock) {
  fossil::MemoryLine& line = CallerOnLine();
  WriteFile("ADS/LONG.ANS", std::string(400, 'a'));
  line.incoming = "s";
  KeySet stop, pause;
  stop.set('S');
  uint8_t stopKey = 0;
  ShowAnsiFile("ADS\\LONG", stop, pause, &stopKey);
  EXPECT_EQ(line.sent.size(), 80u);
  EXPECT_EQ(stopKey, 'S');
  EXPECT_FALSE(state.remoteOnly);
}

TEST_F(AdvertFileTest, PauseKeyWaitsForOneMoreKey) {
  fossil::MemoryLine& line = CallerOnLine();
  WriteFile("ADS/LONG.ANS", std::string(400, 'a'));
  line.incoming = "px";  // the pause, then the key that goes on
  KeySet stop, pause;
  stop.set('S');
  pause.set('P');
  uint8_t stopKey = 0;
  ShowAnsiFile("ADS\\LONG", stop, pause, &stopKey);
  // "p" is taken after the first block; "x" ends the wait and is dropped without being compared
  // with the stop keys. The other four blocks then follow.
  EXPECT_EQ(line.sent.size(), 400u);
  EXPECT_EQ(stopKey, 0);
  EXPECT_EQ(line.incoming, "");
}

TEST_F(AdvertFileTest, ReadErrorEndsTheDoorWithItsCode) {
  CallerOnLine();
  // The process's own memory opens like a file, but reading its first page fails.
  fs::create_symlink("/proc/self/mem", "ADS/BROKEN.ANS");
  int code = ExitCodeOf([] {
    uint8_t stopKey = 0;
    ShowAnsiFile("ADS\\BROKEN", {}, {}, &stopKey);
  });
  EXPECT_GT(code, 0);
  EXPECT_EQ(ScreenRow(1).substr(0, 14), "Runtime error ");
  EXPECT_FALSE(state.remoteOnly);
}

// A SAUCE record of 128 bytes with the comment count and flags given.
std::string SauceRecord(uint8_t comments, uint8_t flags) {
  std::string r = "SAUCE00" + std::string(121, ' ');
  r[104] = static_cast<char>(comments);
  r[105] = static_cast<char>(flags);
  return r;
}

std::string Comments(int lines) {
  return "COMNT" + std::string(64 * static_cast<size_t>(lines), 'c');
}

struct SauceCase {
  const char* what;
  std::string file;
  bool keep;         // ZARN_SAUCE=keep
  std::string sent;  // what the caller gets (and the local driver draws)
};

void PrintTo(const SauceCase& c, std::ostream* os) {
  *os << c.what;
}

class SauceTest : public AdvertFileTest, public ::testing::WithParamInterface<SauceCase> {};

TEST_P(SauceTest, ArtBeforeAValidRecordOnly) {
  const SauceCase& c = GetParam();
  fossil::MemoryLine& line = CallerOnLine();
  if (c.keep) dos::SetEnvironmentForTest({"ZARN_SAUCE=keep"});
  WriteFile("ADS/ART.ANS", c.file);
  Show("ADS\\ART");
  EXPECT_EQ(line.sent, c.sent);
  // The local screen got the same bytes: a driver fed them alone draws the same row.
  const std::string shown = ScreenRow(1);
  console::ClearScreen();
  ansi::InitAnsi();
  ansi::AnsiWrite(c.sent);
  EXPECT_EQ(ScreenRow(1), shown);
}

// A ZARN_SAUCE value the door does not know is told once, however many files are shown, and
// the records are left out.
TEST_F(AdvertFileTest, AnUnknownSauceSettingIsToldOnce) {
  fossil::MemoryLine& line = CallerOnLine();
  dos::SetEnvironmentForTest({"ZARN_SAUCE=whole"});
  WriteFile("ADS/ART.ANS", "art\x1A" + SauceRecord(0, 0));
  testing::internal::CaptureStderr();
  Show("ADS\\ART");
  Show("ADS\\ART");
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("ZARN_SAUCE=whole: only keep is known - SAUCE records left out"),
            std::string::npos);
  EXPECT_EQ(told.find("ZARN_SAUCE", told.find("ZARN_SAUCE") + 1), std::string::npos);
  EXPECT_EQ(line.sent, "artart");
}

const std::string kArt = "\x1B[1;31mart\r\n";
INSTANTIATE_TEST_SUITE_P(
    Files, SauceTest,
    ::testing::Values(SauceCase{"Record", kArt + "\x1A" + SauceRecord(0, 0), false, kArt},
                      SauceCase{"RecordWithComments",
                                kArt + "\x1A" + Comments(2) + SauceRecord(2, 0), false, kArt},
                      SauceCase{"RecordWithoutEndOfFileByte", kArt + SauceRecord(0, 0), false,
                                kArt},
                      SauceCase{"CountDisagrees", kArt + "\x1A" + Comments(1) + SauceRecord(2, 0),
                                false, kArt + "\x1A" + Comments(1) + SauceRecord(2, 0)},
                      SauceCase{"CountBeyondTheFile", "\x1A" + SauceRecord(9, 0), false,
                                "\x1A" + SauceRecord(9, 0)},
                      SauceCase{"LoneEndOfFileByte", kArt + "\x1A" + std::string(200, 'x'), false,
                                kArt + "\x1A" + std::string(200, 'x')},
                      SauceCase{"RecordInsideTheArt", kArt + "\x1A" + SauceRecord(0, 0) + "more",
                                false, kArt + "\x1A" + SauceRecord(0, 0) + "more"},
                      SauceCase{"OnlyARecord", SauceRecord(0, 0), false, ""},
                      SauceCase{"Kept", kArt + "\x1A" + SauceRecord(0, 0), true,
                                kArt + "\x1A" + SauceRecord(0, 0)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(AdvertFileTest, IceColoursShowBlinkAsBrightBackground) {
  CallerOnLine();
  WriteFile("ADS/ICE.ANS", "\x1B[5;44mX\x1A" + SauceRecord(0, 1));
  WriteFile("ADS/PLAIN.ANS", "\x1B[5;44mX\x1A" + SauceRecord(0, 0));
  Show("ADS\\ICE");
  EXPECT_EQ(AttrAt(1, 1), 0x97);
  EXPECT_TRUE(pc::BlinkShowsBrightBackground());
  Show("ADS\\PLAIN");
  EXPECT_FALSE(pc::BlinkShowsBrightBackground());
}

TEST_F(AdvertFileTest, VtCallerGetsWhatTheDriverDrew) {
  fossil::MemoryLine& line = CallerOnLine();
  state.vtTerminal = true;
  WriteFile("ADS/VT.ANS", std::string(80, '#') + "\r\nX\x10\x1A" + SauceRecord(0, 0));
  Show("ADS\\VT");
  // From the local cursor, in its colours; no pending wrap; the control code's look-alike.
  EXPECT_EQ(line.sent, "\x1B[1;1H\x1B[0;37;40m" + std::string(80, '#') + "\r\n\r\nX>");
  EXPECT_EQ(ScreenRow(3).substr(0, 3), "X\x10 ");
}

TEST_F(AdvertFileTest, LargeFileArrivesWhole) {
  fossil::MemoryLine& line = CallerOnLine();
  std::string art;
  for (int i = 0; i < 20000; ++i) art += "\x1B[" + std::to_string(31 + i % 7) + "m#";
  WriteFile("ADS/BIG.ANS", art + "\x1A" + SauceRecord(0, 0));
  Show("ADS\\BIG");
  EXPECT_EQ(line.sent, art);
}

}  // namespace
