#include "session/shell.h"

#include <filesystem>

#include "launch/state.h"
#include "launch/swap.h"
#include "platform/dos/exec.h"
#include "platform/dos/memory.h"
#include "session/chat.h"
#include "session/state.h"
#include "session/sysop_keys.h"
#include "session/test_support.h"

namespace {

namespace fs = std::filesystem;
using door_test::AttrAt;
using door_test::DoorFixture;
using door_test::ScreenRow;
using namespace session;

const std::string E = "\x1B";
const std::string kWhite = E + "[1;37;40m" + E + "[0m" + E + "[1;37;40m";  // 15, then 0
const std::string kWait = "Sysop is shelled to DOS, please wait...\r\n";
const std::string kBack = "Sysop has returned, thank you for waiting.\r\n";

std::string Trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// What the command interpreter found when it ran.
struct Seen {
  int runs = 0;
  dos::ChildStart start;
  int rows = 0;
  std::string row1, row2;
  int cursorRow = 0;
  std::string callerGot;
  std::vector<std::string> tempFiles;
  uint8_t medium = 0;
};

class ShellTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    fs::create_directory(dir_ / "TMP");
    Start({"COMSPEC=/bin/sh", "TMP=TMP"});
    dos::SetChildRunnerForTest([this](const dos::ChildStart& start) { return Child(start); });
  }
  void TearDown() override {
    pc::AssumeLocalKeyboardForTest(false);
    dos::SetChildRunnerForTest(nullptr);
    dos::SetChildTerminalHooks(nullptr, nullptr);
    dos::StartMachine(dos::MachineLayout{});
    DoorFixture::TearDown();
  }

  void Start(const std::vector<std::string>& environment, dos::MachineLayout layout = {}) {
    dos::SetEnvironmentForTest(environment);
    dos::StartMachine(layout);
    launch::InitLauncher();
  }

  dos::ChildEnd Child(const dos::ChildStart& start) {
    ++seen_.runs;
    seen_.start = start;
    seen_.rows = pc::VideoRows();
    seen_.row1 = Trimmed(ScreenRow(1));
    seen_.row2 = Trimmed(ScreenRow(2));
    seen_.cursorRow = console::WhereY();
    if (line_) seen_.callerGot = line_->sent;
    for (const auto& entry : fs::directory_iterator(dir_ / "TMP"))
      seen_.tempFiles.push_back(entry.path().filename());
    seen_.medium = launch::state.swapControl.medium;
    if (hangUp_ && line_) line_->carrier = false;
    if (terminalGoes_) pc::AssumeLocalKeyboardForTest(false);
    return {};
  }

  // A caller on line with a session record, both cursors on row y.
  fossil::MemoryLine& CallerAt(uint8_t y) {
    line_ = &CallerOnLine();
    state.sessionInfo.exitInfoLoaded = true;
    state.sessionInfo.userName = "Test Caller";
    DoorGotoXY(1, y);
    line_->sent.clear();
    return *line_;
  }

  bool TempDirEmpty() const { return fs::is_empty(dir_ / "TMP"); }

  Seen seen_;
  fossil::MemoryLine* line_ = nullptr;
  bool hangUp_ = false;
  bool terminalGoes_ = false;  // the sysop's terminal hangs up while the interpreter runs
};

TEST_F(ShellTest, TellsTheCallerRunsTheInterpreterAndComesBack) {
  fossil::MemoryLine& line = CallerAt(5);
  SysopShell();

  ASSERT_EQ(seen_.runs, 1);
  // The caller has been told before the interpreter starts, one row below the cursor.
  EXPECT_EQ(seen_.callerGot, kWhite + "\r\n" + kWait);
  // The sysop's screen: cleared into the 50-row mode with the local line.
  EXPECT_EQ(seen_.rows, 50);
  EXPECT_EQ(seen_.row1, " \xFE Shelling to DOS...");
  EXPECT_EQ(seen_.row2, "");
  EXPECT_EQ(seen_.cursorRow, 3);
  // COMSPEC as it stands, interactive: no arguments. No local screen in the tests, so the
  // standard handles are /dev/null (-1), not the door's own streams.
  EXPECT_TRUE(fs::equivalent(seen_.start.program, "/bin/sh"));
  EXPECT_TRUE(seen_.start.arguments.empty());
  for (int fd : seen_.start.standard) EXPECT_EQ(fd, -1);
  // Without EMS and XMS the door is swapped to a file in the temporary directory, which is
  // gone afterwards.
  EXPECT_EQ(seen_.medium, launch::kMediumFile);
  EXPECT_EQ(seen_.tempFiles.size(), 1u);
  EXPECT_TRUE(TempDirEmpty());

  // The return message is written over the first one on the caller's screen.
  EXPECT_EQ(line.sent, kWhite + "\r\n" + kWait + E + "[6;1H" + kWhite + kBack);
  EXPECT_EQ(pc::VideoRows(), 25);
  EXPECT_EQ(ScreenRow(1).substr(0, 18), " Name: Test Caller");
  EXPECT_EQ(AttrAt(1, 1), 0x70);
  EXPECT_EQ(AttrAt(1, 2), 0x70);
  for (int y = 3; y <= 25; ++y)
    EXPECT_EQ(Trimmed(ScreenRow(y)), y == 6 ? "Sysop has returned, thank you for waiting." : "")
        << "row " << y;
  EXPECT_EQ(AttrAt(1, 6), 0x0F);
  EXPECT_EQ(console::WhereY(), 7);
}

TEST_F(ShellTest, InThe50RowModeTheReturnMessageRowIsTheCallersOnly) {
  console::SetTextMode(console::kC80 + console::kFont8x8);
  fossil::MemoryLine& line = CallerAt(39);
  SysopShell();
  EXPECT_EQ(line.sent, kWhite + "\r\n" + kWait + E + "[40;1H" + kWhite + kBack);
  // Locally row 40 is gone: the message lands where the status line left the cursor,
  // over the start of its first row.
  EXPECT_EQ(pc::VideoRows(), 25);
  EXPECT_EQ(ScreenRow(1).substr(0, 43), "Sysop has returned, thank you for waiting. ");
  EXPECT_EQ(ScreenRow(2).substr(0, 8), " Handle:");
}

TEST_F(ShellTest, OnTheLastRowTheReturnMessageGoesWhereTheScrolledMessageIs) {
  fossil::MemoryLine& line = CallerAt(25);
  SysopShell();
  EXPECT_EQ(line.sent, kWhite + "\r\n" + kWait + E + "[24;1H" + kWhite + kBack);
  EXPECT_EQ(Trimmed(ScreenRow(24)), "Sysop has returned, thank you for waiting.");
  EXPECT_EQ(console::WhereY(), 25);
}

TEST_F(ShellTest, WithoutComspecBothMessagesStillReachTheCaller) {
  Start({"TMP=TMP"});
  fossil::MemoryLine& line = CallerAt(5);
  SysopShell();
  EXPECT_EQ(seen_.runs, 0);
  EXPECT_EQ(line.sent, kWhite + "\r\n" + kWait + E + "[6;1H" + kWhite + kBack);
  EXPECT_EQ(pc::VideoRows(), 25);
  EXPECT_TRUE(TempDirEmpty());
}

TEST_F(ShellTest, ComspecFoundAlongPath) {
  Start({"COMSPEC=sh", "PATH=/usr/bin:/bin", "TMP=TMP"});
  CallerAt(5);
  SysopShell();
  ASSERT_EQ(seen_.runs, 1);
  const fs::path program = seen_.start.program;
  EXPECT_EQ(program.filename(), "sh");
  EXPECT_TRUE(program.is_absolute());
  EXPECT_TRUE(fs::exists(program));
}

struct MediumCase {
  const char* name;
  uint32_t emsKb, xmsKb;
  uint8_t medium;
};

class ShellMediumTest : public ShellTest, public ::testing::WithParamInterface<MediumCase> {};

TEST_P(ShellMediumTest, SwapsToTheFirstMediumThere) {
  dos::MachineLayout layout;
  layout.emsKb = GetParam().emsKb;
  layout.xmsKb = GetParam().xmsKb;
  Start({"COMSPEC=/bin/sh", "TMP=TMP"}, layout);
  CallerAt(5);
  SysopShell();
  ASSERT_EQ(seen_.runs, 1);
  EXPECT_EQ(seen_.medium, GetParam().medium);
  EXPECT_EQ(seen_.tempFiles.empty(), GetParam().medium != launch::kMediumFile);
  EXPECT_TRUE(TempDirEmpty());
}

INSTANTIATE_TEST_SUITE_P(Media, ShellMediumTest,
                         ::testing::Values(MediumCase{"File", 0, 0, launch::kMediumFile},
                                           MediumCase{"Ems", 1024, 1024, launch::kMediumEms},
                                           MediumCase{"Xms", 0, 1024, launch::kMediumXms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, AltJFromEveryKeyTakingPath) {
  CallerAt(5);
  pc::PushKey(0, kScanAltJ);
  EXPECT_EQ(GetKey(), kScanAltJ);
  pc::PushKey(0, kScanAltJ);
  WaitForKey();
  EXPECT_EQ(TakeKey(), kScanAltJ);
  EXPECT_EQ(seen_.runs, 2);
}

TEST_F(ShellTest, ACallerWhoHungUpDuringTheShellIsSeenAtTheNextKeyPoll) {
  CallerAt(5);
  hangUp_ = true;
  SysopShell();
  EXPECT_NE(line_->sent.find(kBack), std::string::npos);
  EXPECT_EQ(door_test::ExitCodeOf([] { KeyWaiting(); }), 5);
}

// The sysop's terminal hangs up during the shell: with a caller the return steps run and
// the door goes on; with none it ends as a lost carrier.
TEST_F(ShellTest, TerminalGoneDuringTheShellEndsALocalSessionOnly) {
  for (const bool caller : {true, false}) {
    SCOPED_TRACE(caller ? "caller" : "local session");
    if (caller) CallerAt(5);
    pc::AssumeLocalKeyboardForTest(true);
    terminalGoes_ = true;
    const int code = door_test::ExitCodeOf([] { SysopShell(); });
    EXPECT_EQ(code, caller ? -1 : 5);
    if (caller) {
      EXPECT_NE(line_->sent.find(kBack), std::string::npos);
      session::state.remoteActive = false;
    }
  }
}

TEST_F(ShellTest, InTheChatTheShellIsFollowedByALocalRedraw) {
  fossil::MemoryLine& line = CallerAt(5);
  BeginChat();
  pc::PushKey('h', 0);
  pc::PushKey('i', 0);
  line.incoming = "yo";
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ChatKey());
  line.sent.clear();
  pc::PushKey(0, kScanAltJ);
  EXPECT_TRUE(ChatKey());
  ASSERT_EQ(seen_.runs, 1);

  // The caller got the two messages (the return message on the row of the first) and
  // nothing of the chat's screen.
  const std::string wait = kWhite + "\r\n" + kWait;
  ASSERT_EQ(line.sent.substr(0, wait.size()), wait);
  const size_t back = line.sent.find(kBack);
  ASSERT_NE(back, std::string::npos);
  EXPECT_EQ(line.sent.find("SYSOP"), std::string::npos);
  EXPECT_EQ(line.sent.find("hi"), std::string::npos);
  // The sysop's screen is the chat again, with the stored lines.
  EXPECT_EQ(Trimmed(ScreenRow(1)), " \xFESYSOP\xFE");
  EXPECT_EQ(Trimmed(ScreenRow(2)), "hi");
  EXPECT_EQ(Trimmed(ScreenRow(12)), " \xFETest Caller\xFE");
  EXPECT_EQ(Trimmed(ScreenRow(13)), "yo");
  EXPECT_FALSE(state.remoteOnly);
  // Both sides go on typing on their lines.
  line.sent.clear();
  pc::PushKey('!', 0);
  ASSERT_TRUE(ChatKey());
  EXPECT_EQ(Trimmed(ScreenRow(2)), "hi!");
  EXPECT_NE(line.sent.find("!"), std::string::npos);
  line.incoming = "u";
  ASSERT_TRUE(ChatKey());
  EXPECT_EQ(Trimmed(ScreenRow(13)), "you");
}

}  // namespace
