#include "session/startup.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::DoorFixture;
using door_test::ExitCodeOf;
using door_test::WriteFile;
using namespace session;
namespace fs = std::filesystem;

// The bytes after the first are 0x55 filler, so a port taken from a wrong offset would come out as
// 84 (0x55 is 85, minus one).
std::string ModemRecordBytes(uint8_t port) {
  std::string r(kModemRecordSize, '\x55');
  r[0] = static_cast<char>(port);
  return r;
}

// Writes a length byte and then the characters, with no padding. The text must fit between offset
// and the end of the record, or replace would make the record longer than the reader accepts.
void PutString(std::string* r, size_t offset, const std::string& s) {
  (*r)[offset] = static_cast<char>(s.size());
  r->replace(offset + 1, s.size(), s);
}

// Low byte first: 38400 is 0x9600 and is stored as 0x00, 0x96.
void PutWord(std::string* r, size_t offset, uint16_t v) {
  (*r)[offset] = static_cast<char>(v & 0xFF);
  (*r)[offset + 1] = static_cast<char>(v >> 8);
}

// Offsets count from 0. The record starts as zeros, so a field not set here reads as an empty
// string, 0 or false. The screen length is written as a full word, which lets a test put something
// in the high byte.
std::string ExitInfoBytes(const std::string& name, uint16_t lines) {
  std::string r(kExitInfoRecordSize, '\0');
  PutWord(&r, 0, 38400);
  PutString(&r, 241, name);
  PutString(&r, 507, "Nightowl");
  PutString(&r, 660, "23:59");
  PutString(&r, 666, "12-31-99");
  r[675] = 0x04;
  r[676] = 0x02;
  PutWord(&r, 723, lines);
  PutString(&r, 1137, "01-02-70");
  r[1971] = 1;
  return r;
}

class StartupTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    fs::create_directories(dir_ / "ra");
    ra_ = (dir_ / "ra").string();
    fs::create_directories(dir_ / "cwd");
    fs::current_path(dir_ / "cwd");
    dos::SetProgramPathForTest("/opt/doors/zarn/zarnad");
    unsetenv("ZARN_DRIVE_C");
  }
  void TearDown() override {
    unsetenv("ZARN_DRIVE_C");
    pc::AssumeLocalKeyboardForTest(false);
    DoorFixture::TearDown();
  }
  void Ra(const std::string& value) { dos::SetEnvironmentForTest({"RA=" + value}); }
  std::string ra_;
};

// Where the modem and EXITINFO files are read from: the current directory before the one
// RA names.
struct HostFile {
  bool inRa;  // else in the current directory
  const char* name;
  std::string bytes;
};

struct HostFilesCase {
  const char* what;
  std::vector<HostFile> files;
  const char* raEnd;  // after RA's directory
  int comPort;
  const char* userName;
  const char* searchName;  // and the name opened, asked of LocateHostFile
  const char* openName;
  bool modem;           // the modem file's search (warnNoRa)
  const char* located;  // its answer; "RA" stands for RA's value
};

void PrintTo(const HostFilesCase& c, std::ostream* os) {
  *os << c.what;
}

class HostFilesTest : public StartupTest, public ::testing::WithParamInterface<HostFilesCase> {};

TEST_P(HostFilesTest, ReadFromTheirPlace) {
  const HostFilesCase& c = GetParam();
  for (const HostFile& f : c.files) WriteFile(f.inRa ? ra_ + "/" + f.name : f.name, f.bytes);
  const std::string ra = ra_ + c.raEnd;
  Ra(ra);
  StartSession();
  EXPECT_EQ(state.comPort, c.comPort);
  EXPECT_EQ(state.sessionInfo.userName, c.userName);
  EXPECT_TRUE(state.sessionInfo.exitInfoLoaded);
  std::string located = c.located;
  if (located.rfind("RA", 0) == 0) located.replace(0, 2, ra);
  EXPECT_EQ(LocateHostFile(c.searchName, c.openName, c.modem), located);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFilesTest,
    ::testing::Values(
        HostFilesCase{"CurrentDirectoryGoesBeforeRa",
                      {{false, "modem.ra", ModemRecordBytes(3)},
                       {false, "Exitinfo.bbs", ExitInfoBytes("Here", 25)},
                       {true, "MODEM.RA", ModemRecordBytes(5)},
                       {true, "EXITINFO.BBS", ExitInfoBytes("There", 25)}},
                      "",
                      2,
                      "Here",
                      "modem.RA",
                      "MODEM.RA",
                      true,
                      "MODEM.RA"},
        HostFilesCase{"RaNamesTheSystemDirectory",
                      {{true, "modem.ra", ModemRecordBytes(2)},
                       {true, "EXITINFO.BBS", ExitInfoBytes("There", 25)}},
                      "",
                      1,
                      "There",
                      "EXITINFO.BBS",
                      "EXITINFO.BBS",
                      false,
                      "RA\\EXITINFO.BBS"},
        // One more backslash even after one already there; the host takes it all the same.
        HostFilesCase{"RaEndingInABackslash",
                      {{true, "modem.ra", ModemRecordBytes(2)},
                       {true, "EXITINFO.BBS", ExitInfoBytes("There", 25)}},
                      "\\",
                      1,
                      "There",
                      "EXITINFO.BBS",
                      "EXITINFO.BBS",
                      false,
                      "RA\\EXITINFO.BBS"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(StartupTest, DosStyleRaOnAMappedDrive) {
  fs::create_directories(dir_ / "c" / "RA");
  WriteFile((dir_ / "c" / "RA" / "MODEM.RA").string(), ModemRecordBytes(1));
  setenv("ZARN_DRIVE_C", (dir_ / "c").c_str(), 1);
  Ra("C:\\RA");
  StartSession();
  EXPECT_EQ(state.comPort, 0);
  EXPECT_FALSE(state.sessionInfo.exitInfoLoaded);
}

TEST_F(StartupTest, EmptyRaWarnsForTheModemFileOnlyAndTriesTheRoot) {
  fs::create_directories(dir_ / "c");
  WriteFile((dir_ / "c" / "MODEM.RA").string(), ModemRecordBytes(1));
  setenv("ZARN_DRIVE_C", (dir_ / "c").c_str(), 1);
  console::ClearScreen();
  ReadModemFile();
  EXPECT_EQ(door_test::ScreenRow(1).substr(0, 41), "ENVIRONMENT VARIABLE RA NICHT GEFUNDEN!!!");
  EXPECT_EQ(door_test::AttrAt(1, 1) & 0x0F, 12);
  EXPECT_EQ(state.modemRecord[0], 1);
  ReadExitInfo();  // no message here
  EXPECT_EQ(door_test::ScreenRow(2), std::string(80, ' '));
  EXPECT_EQ(state.sessionInfo.screenLines, 24);
}

// One failing start: setUp runs in the current directory, which is searched first, and gets the RA
// path for the cases that need it.
struct ModemFailure {
  const char* name;
  std::function<void(const std::string& ra)> setUp;
  int exitCode;
};

class ModemFailureTest : public StartupTest, public ::testing::WithParamInterface<ModemFailure> {};

TEST_P(ModemFailureTest, EndsTheDoor) {
  GetParam().setUp(ra_);
  alarm(10);  // a read that blocks or never ends fails the test instead of hanging it
  EXPECT_EQ(ExitCodeOf([] { StartSession(); }), GetParam().exitCode);
  alarm(0);
  EXPECT_FALSE(state.remoteActive);
}

// What may stand where a file is expected: a FIFO that no one writes to, a link to the
// endless /dev/zero, a regular file far larger than any host file (sparse, so it takes no
// room). Each name then holds no record a reader can take.
void MakeFifo(const char* name) {
  ASSERT_EQ(mkfifo(name, 0600), 0);
}
void LinkToZero(const char* name) {
  fs::create_symlink("/dev/zero", name);
}
void MakeHuge(const char* name) {
  // resize_file works on an existing file only, so an empty one is made first.
  WriteFile(name, "");
  // 1159 * 2363 * 1000 is 2,738,717,000 bytes, a whole number of records of either kind. The file
  // therefore cannot be refused for a part record, only for its size.
  fs::resize_file(name, kModemRecordSize * kExitInfoRecordSize * 1000);
}
// A good modem file and the session file made by make.
std::function<void(const std::string&)> ExitInfoMadeBy(void (*make)(const char*)) {
  return [make](const std::string&) {
    WriteFile("MODEM.RA", ModemRecordBytes(1));
    make("EXITINFO.BBS");
  };
}

// Codes 2, 3 and 5 come from a modem file that cannot be opened, 100 from one that is there but
// holds no acceptable records. Short is one byte under a record and PartRecord one byte over. The
// session file cases need a good modem file, since that is read first and would otherwise end the
// run.
const ModemFailure kModemFailures[] = {
    {"Missing", [](const std::string& ra) { dos::SetEnvironmentForTest({"RA=" + ra}); }, 2},
    {"MissingPath",
     [](const std::string& ra) { dos::SetEnvironmentForTest({"RA=" + ra + "/nope"}); }, 3},
    {"NotReadable", [](const std::string&) { fs::create_directory("MODEM.RA"); }, 5},
    {"Empty", [](const std::string&) { WriteFile("MODEM.RA", ""); }, 100},
    {"Short", [](const std::string&) { WriteFile("MODEM.RA", std::string(1158, 'x')); }, 100},
    {"PartRecord", [](const std::string&) { WriteFile("MODEM.RA", ModemRecordBytes(1) + "x"); },
     100},
    {"Fifo", [](const std::string&) { MakeFifo("MODEM.RA"); }, 100},
    {"LinkToZero", [](const std::string&) { LinkToZero("MODEM.RA"); }, 100},
    {"Huge", [](const std::string&) { MakeHuge("MODEM.RA"); }, 100},
    {"ExitInfoEmpty",
     [](const std::string&) {
       WriteFile("MODEM.RA", ModemRecordBytes(1));
       WriteFile("EXITINFO.BBS", "");
     },
     100},
    {"ExitInfoRagged",
     [](const std::string&) {
       WriteFile("MODEM.RA", ModemRecordBytes(1));
       WriteFile("EXITINFO.BBS", ExitInfoBytes("A", 25) + std::string(10, 'x'));
     },
     100},
    {"ExitInfoFifo", ExitInfoMadeBy(MakeFifo), 100},
    {"ExitInfoLinkToZero", ExitInfoMadeBy(LinkToZero), 100},
    {"ExitInfoHuge", ExitInfoMadeBy(MakeHuge), 100},
};

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ModemFailureTest, ::testing::ValuesIn(kModemFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, ReadOnlyHostFilesAreRead) {
  WriteFile("MODEM.RA", ModemRecordBytes(2));
  WriteFile("EXITINFO.BBS", ExitInfoBytes("Reader", 25));
  fs::permissions("MODEM.RA", fs::perms::owner_read);
  fs::permissions("EXITINFO.BBS", fs::perms::owner_read);
  StartSession();
  EXPECT_EQ(state.comPort, 1);
  EXPECT_EQ(state.sessionInfo.userName, "Reader");
}

TEST_F(StartupTest, TheLastWholeRecordIsKept) {
  WriteFile("MODEM.RA", ModemRecordBytes(7) + ModemRecordBytes(2));
  WriteFile("EXITINFO.BBS", ExitInfoBytes("First", 25) + ExitInfoBytes("Second", 50));
  StartSession();
  EXPECT_EQ(state.comPort, 1);
  EXPECT_EQ(state.sessionInfo.userName, "Second");
  EXPECT_EQ(state.sessionInfo.screenLines, 50);
}

TEST_F(StartupTest, PortIsByteZeroMinusOne) {
  for (auto [byte, port] : {std::pair<int, int>{2, 1}, {1, 0}, {0, 255}}) {
    WriteFile("MODEM.RA", ModemRecordBytes(static_cast<uint8_t>(byte)));
    fossil::ResetForTest();
    fossil::MemoryLine& line = fossil::UseMemoryLine(static_cast<uint8_t>(port));
    StartSession();
    EXPECT_EQ(state.comPort, port);
    EXPECT_TRUE(state.remoteActive) << "the carrier of port " << port;
    EXPECT_EQ(line.calls, 1);  // the carrier test
  }
}

// No carrier at start-up makes a local session for a sysop at the keyboard. A caller's
// line without carrier and nobody at the keyboard: the caller has gone, and the door ends.
struct NoCarrierCase {
  const char* name;
  const char* setting;  // ZARN_COM1; null: an in-memory line without carrier
  bool localKeyboard;
  int exitCode;  // -1: a local session
};

class NoCarrierTest : public StartupTest, public ::testing::WithParamInterface<NoCarrierCase> {};

TEST_P(NoCarrierTest, AtStartUp) {
  const NoCarrierCase& c = GetParam();
  WriteFile("MODEM.RA", ModemRecordBytes(1));
  if (c.setting)
    setenv("ZARN_COM1", c.setting, 1);
  else
    fossil::UseMemoryLine(0).carrier = false;
  pc::AssumeLocalKeyboardForTest(c.localKeyboard);
  if (c.localKeyboard) pc::PushKey(' ', 0x39);  // the sysop has read the line's notice
  EXPECT_EQ(ExitCodeOf([] { StartSession(); }), c.exitCode);
  EXPECT_FALSE(state.remoteActive);
  if (c.exitCode == 5) {
    EXPECT_EQ(door_test::ScreenRow(1).substr(0, 15), "\xFE Carrier lost!");
  }
}

const NoCarrierCase kNoCarrierCases[] = {
    {"CallerGoneWithSysop", nullptr, true, -1},
    {"CallerGoneWithNobody", nullptr, false, 5},
    {"LineNotOpenedWithSysop", "/nonexistent/ttyS0", true, -1},
    {"LineNotOpenedWithNobody", "/nonexistent/ttyS0", false, 5},
    {"NoLineWithNobody", "", false, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, NoCarrierTest, ::testing::ValuesIn(kNoCarrierCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller's line tells the sysop on the local screen, not on standard error.
TEST_F(StartupTest, LineThatCannotBeOpenedIsToldOnTheLocalScreen) {
  WriteFile("MODEM.RA", ModemRecordBytes(1));
  setenv("ZARN_COM1", "/nonexistent/ttyS0", 1);
  pc::AssumeLocalKeyboardForTest(true);
  pc::PushKey(' ', 0x39);
  console::ClearScreen();
  testing::internal::CaptureStderr();
  StartSession();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(state.remoteActive);
  EXPECT_EQ(door_test::ScreenRow(1).substr(0, 41), "ZARN_COM1=/nonexistent/ttyS0: cannot open");
  EXPECT_EQ(door_test::AttrAt(1, 1) & 0x0F, 12);
}

TEST_F(StartupTest, WaitForACallerIsToldOnTheLocalScreen) {
  sockaddr_in a;
  const int probe = door_test::BoundLoopbackSocket(&a);
  ASSERT_GE(probe, 0);
  close(probe);
  const std::string port = std::to_string(ntohs(a.sin_port));
  WriteFile("MODEM.RA", ModemRecordBytes(1));
  setenv("ZARN_COM1", ("listen:" + port).c_str(), 1);
  console::ClearScreen();
  console::Write("x");  // a message before it: the notice starts a line of its own
  pc::PushKey(27, 1);   // the sysop gives up waiting
  StartSession();
  EXPECT_FALSE(state.remoteActive);
  const std::string waiting =
      "Waiting for a caller on 127.0.0.1:" + port + " - Escape gives a local session";
  // On the bottom row, which covers nothing; the messages go on at the cursor.
  EXPECT_EQ(door_test::ScreenRow(25).substr(0, waiting.size()), waiting);
  EXPECT_EQ(door_test::AttrAt(1, 25), 7);
  const std::string givenUp = "ZARN_COM1=listen:" + port + ": waiting given up with Escape";
  EXPECT_EQ(door_test::ScreenRow(2).substr(0, givenUp.size()), givenUp);
}

TEST_F(StartupTest, EveryFieldAtItsOffset) {
  WriteFile("MODEM.RA", ModemRecordBytes(1));
  std::string r = ExitInfoBytes(std::string(40, 'N'), 0x0132);  // 306: low byte 50
  WriteFile("EXITINFO.BBS", r);
  StartSession();
  const SessionInfo& s = state.sessionInfo;
  EXPECT_EQ(s.baudRate, 38400);
  EXPECT_EQ(s.userName, std::string(35, 'N'));  // cut to 35
  EXPECT_EQ(s.handle, "Nightowl");
  EXPECT_EQ(s.lastCallTime, "23:59");
  EXPECT_EQ(s.lastCallDate, "12-31-99");
  EXPECT_EQ(s.userAttrib, 4);
  EXPECT_EQ(s.userAttrib2, 2);
  EXPECT_EQ(s.screenLines, 50);
  EXPECT_EQ(s.birthDate, "01-02-70");
  EXPECT_TRUE(s.errorFreeConnect);
  EXPECT_TRUE(s.exitInfoLoaded);
  EXPECT_EQ(s.programDir, "/opt/doors/zarn/");
}

TEST_F(StartupTest, ScreenLengthUsesTheLowByteOnly) {
  WriteFile("MODEM.RA", ModemRecordBytes(1));
  WriteFile("EXITINFO.BBS", ExitInfoBytes("A", 256));
  StartSession();
  EXPECT_EQ(state.sessionInfo.screenLines, 0);
}

TEST_F(StartupTest, MissingExitInfoGivesDefaults) {
  WriteFile("MODEM.RA", ModemRecordBytes(1));
  StartSession();
  EXPECT_FALSE(state.sessionInfo.exitInfoLoaded);
  EXPECT_EQ(state.sessionInfo.screenLines, 24);
  EXPECT_EQ(state.sessionInfo.userName, "");
  EXPECT_EQ(state.sessionInfo.baudRate, 0);
  // A directory of that name cannot be opened as a file: the same as none.
  fs::create_directory("EXITINFO.BBS");
  ResetSession();
  StartSession();
  EXPECT_FALSE(state.sessionInfo.exitInfoLoaded);
  EXPECT_EQ(state.sessionInfo.screenLines, 24);
}

// Both kinds of separator count, and a bare file name has no directory at all.
TEST_F(StartupTest, ProgramDirKeepsTheTrailingSeparator) {
  dos::SetProgramPathForTest("C:\\DOORS\\ADS\\DOOR.EXE");
  EXPECT_EQ(ProgramDir(), "C:\\DOORS\\ADS\\");
  dos::SetProgramPathForTest("DOOR.EXE");
  EXPECT_EQ(ProgramDir(), "");
  dos::SetProgramPathForTest("");
  // parent_path drops the trailing separator, so it is added again for the comparison.
  EXPECT_EQ(fs::path(ProgramDir()), fs::path(dos::ProgramPath()).parent_path() / "");
}

}  // namespace
