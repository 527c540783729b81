// The launcher with real children: host processes with their standard handles redirected.
#include "launch/resident.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "launch/state.h"
#include "launch/swap.h"
#include "launch/test_support.h"
#include "platform/dos/exec.h"
#include "platform/dos/handles.h"
#include "platform/dos/memory.h"
#include "platform/pc/pc.h"

namespace {

namespace fs = launch_test::fs;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// The door's memory that must come back: its PSP and its block.
std::string DoorMemory() {
  const uint16_t psp = dos::DoorPsp();
  const uint16_t size = dos::ReadMcb(psp - 1).size;
  return std::string(reinterpret_cast<const char*>(dos::MemoryAt(dos::Linear(psp - 1, 0))),
                     (size + 1u) * 16);
}

int handOvers = 0, takeBacks = 0;
int terminalForChild = -1;  // what the hand-over gives as the sysop's terminal

class RealChildTest : public launch_test::LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    fs::create_directories(cwd_ / "TMP");
    Env({"TMP=TMP", "PATH=/usr/bin:/bin"});
    dos::StartMachine(dos::MachineLayout{});
    launch::InitLauncher();
    handOvers = takeBacks = 0;
    terminalForChild = -1;
    dos::SetChildTerminalHooks(
        [] {
          ++handOvers;
          return terminalForChild;
        },
        [] { ++takeBacks; });
  }
  void TearDown() override {
    dos::SetChildTerminalHooks(nullptr, nullptr);
    dos::StartMachine(dos::MachineLayout{});
    LaunchFixture::TearDown();
  }
  // sh -c script, swapped to a file.
  uint16_t Shell(const std::string& script, const std::string& redirections = "",
                 uint16_t flags = launch::kSwapToFile) {
    return launch::ExecSwap("/bin/sh", "-c '" + script + "' " + redirections, flags, 0xFFFF);
  }
  bool NoSwapFile() const { return fs::is_empty(cwd_ / "TMP"); }
};

TEST_F(RealChildTest, ExitCodeOfTheChild) {
  const std::string before = DoorMemory();
  const size_t descriptors = OpenDescriptors();
  EXPECT_EQ(Shell("exit 3"), 0x0003);
  EXPECT_EQ(launch::state.swapControl.medium, launch::kMediumFile);
  EXPECT_TRUE(DoorMemory() == before);
  EXPECT_TRUE(NoSwapFile());
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(handOvers, 1);
  EXPECT_EQ(takeBacks, 1);
  EXPECT_EQ(Shell("kill -INT $$"), 0x0100 | SIGINT);  // stopped as by Ctrl-C
}

TEST_F(RealChildTest, OutputRedirectedCreatedAndAppended) {
  Write(cwd_ / "OUT.TXT", "old text\n");
  ASSERT_EQ(Shell("echo one", ">OUT.TXT"), 0);
  EXPECT_EQ(Read(cwd_ / "OUT.TXT"), "one\n");  // emptied first
  ASSERT_EQ(Shell("echo two", ">>out.txt"), 0);
  EXPECT_EQ(Read(cwd_ / "OUT.TXT"), "one\ntwo\n");
  ASSERT_EQ(Shell("echo three", ">>NEW.TXT"), 0);  // appending to a missing file creates it
  EXPECT_EQ(Read(cwd_ / "NEW.TXT"), "three\n");
  // The door's standard output is its own again.
  EXPECT_EQ(dos::HostDescriptorOf(dos::DoorPsp(), 1), 1);
  EXPECT_TRUE(NoSwapFile());
}

TEST_F(RealChildTest, InputAndErrorRedirected) {
  Write(cwd_ / "IN.TXT", "from a file\n");
  // (The redirections are found anywhere in the parameters, so the script has none.)
  ASSERT_EQ(Shell("cat; cat MISSING.TXT; exit 0", "<IN.TXT >OUT.TXT >&ERR.TXT"), 0);
  EXPECT_EQ(Read(cwd_ / "OUT.TXT"), "from a file\n");
  EXPECT_NE(Read(cwd_ / "ERR.TXT").find("MISSING.TXT"), std::string::npos);
  for (uint16_t h = 0; h < 3; ++h) EXPECT_EQ(dos::HostDescriptorOf(dos::DoorPsp(), h), h);
}

TEST_F(RealChildTest, TheDoorsStandardStreamsAreTheSysopsTerminal) {
  // A file stands for the sysop's terminal; the door's own standard streams (which may be
  // the caller's line) are not the child's.
  const fs::path terminalFile = cwd_ / "TERMINAL.TXT";
  Write(terminalFile, "typed\n");
  terminalForChild = open(terminalFile.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(terminalForChild, 0);
  // (The launcher would take a ">" in the parameters for a redirection.)
  Script(cwd_ / "ECHO.SH", "read line; echo got $line; echo on error >&2");
  ASSERT_EQ(Shell("./ECHO.SH"), 0);
  EXPECT_EQ(Read(terminalFile), "typed\ngot typed\non error\n");
  // Redirected handles stay as redirected; the others are still the terminal.
  Write(cwd_ / "IN.TXT", "a file\n");
  ASSERT_EQ(Shell("./ECHO.SH", "<IN.TXT >OUT.TXT"), 0);
  EXPECT_EQ(Read(cwd_ / "OUT.TXT"), "got a file\n");
  EXPECT_EQ(Read(terminalFile), "typed\ngot typed\non error\non error\n");
  close(terminalForChild);

  // No sysop's terminal, or no hooks at all: nothing but /dev/null.
  terminalForChild = -1;
  ASSERT_EQ(Shell("readlink /proc/$$/fd/0 /proc/$$/fd/2", ">FDS.TXT"), 0);
  EXPECT_EQ(Read(cwd_ / "FDS.TXT"), "/dev/null\n/dev/null\n");
  dos::SetChildTerminalHooks(nullptr, nullptr);
  ASSERT_EQ(Shell("readlink /proc/$$/fd/0 /proc/$$/fd/2", ">FDS.TXT"), 0);
  EXPECT_EQ(Read(cwd_ / "FDS.TXT"), "/dev/null\n/dev/null\n");
}

TEST_F(RealChildTest, ARedirectionThatFailsChangesNothing) {
  const std::string before = DoorMemory();
  const size_t descriptors = OpenDescriptors();
  Write(cwd_ / "IN.TXT", "x");
  EXPECT_EQ(Shell("echo no", "<IN.TXT >NODIR\\OUT.TXT"), 0x0603);  // path not found
  EXPECT_EQ(Shell("cat", "<MISSING.TXT"), 0x0602);                 // file not found
  EXPECT_EQ(handOvers, 0);
  EXPECT_TRUE(DoorMemory() == before);
  EXPECT_TRUE(NoSwapFile());
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(RealChildTest, TheDoorsOwnFilesAreHiddenAndKept) {
  Write(cwd_ / "A.TXT", "alpha");
  Write(cwd_ / "B.TXT", "beta");
  dos::FileHandle a = 0, b = 0;
  ASSERT_EQ(dos::OpenHandle("A.TXT", dos::Access::kRead, &a), dos::kOk);
  ASSERT_EQ(dos::OpenHandle("B.TXT", dos::Access::kRead, &b), dos::kOk);
  ASSERT_EQ(a, 5);
  ASSERT_EQ(b, 6);
  ASSERT_EQ(Shell("ls /proc/$$/fd", ">FDS.TXT"), 0);
  EXPECT_EQ(Read(cwd_ / "FDS.TXT"), "0\n1\n2\n");
  char buffer[8] = {};
  size_t done = 0;
  EXPECT_EQ(dos::ReadHandle(a, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "alpha");
  EXPECT_EQ(dos::ReadHandle(b, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "beta");
  dos::CloseHandle(a);
  dos::CloseHandle(b);
}

TEST_F(RealChildTest, AProgramMissingAtExecComesBackWith0302) {
  fs::create_symlink(root_ / "gone", cwd_ / "PROG.COM");  // found, but nothing to run
  const std::string before = DoorMemory();
  EXPECT_EQ(launch::ExecSwap("PROG.COM", "", launch::kSwapToFile, 0xFFFF), 0x0302);
  EXPECT_TRUE(DoorMemory() == before);
  EXPECT_TRUE(NoSwapFile());
  Write(cwd_ / "DATA.TXT");  // no program at all
  EXPECT_EQ(launch::ExecSwap("DATA.TXT", "", launch::kSwapToFile, 0xFFFF), 0x0305);
}

TEST_F(RealChildTest, TheCommandProcessorRunsBatchFiles) {
  Write(cwd_ / "GO.BAT");
  // A stand-in command processor that tells its arguments.
  Script(cwd_ / "CMD", "printf '%s\\n' \"$*\" >ARGS.TXT");
  Env({"TMP=TMP", "COMSPEC=CMD /E:1024"});
  dos::StartMachine(dos::MachineLayout{});
  ASSERT_EQ(launch::ExecSwap("GO", "X Y", launch::kSwapToFile, 0xFFFF), 0);
  EXPECT_EQ(Read(cwd_ / "ARGS.TXT"), "/E:1024 /c " + Here() + "GO.BAT X Y\n");
  ASSERT_EQ(launch::ExecSwap("", "", launch::kSwapToFile, 0xFFFF), 0);
  EXPECT_EQ(Read(cwd_ / "ARGS.TXT"), "/E:1024\n");
}

using RealChildDeathTest = RealChildTest;

TEST_F(RealChildDeathTest, ChainModeEndsWithTheChildsExitCode) {
  EXPECT_EXIT(Shell("exit 7", "", 0), ::testing::ExitedWithCode(7), "");
}

TEST_F(RealChildDeathTest, TheSwapFileGoesWhenTheDoorIsKilled) {
  // The door is ended by a signal while the child runs, its memory in the swap file.
  EXPECT_EXIT(Shell("kill -TERM $PPID; sleep 1"), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(NoSwapFile());
}

}  // namespace
