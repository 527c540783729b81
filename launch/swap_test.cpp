#include "launch/swap.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "launch/resident.h"
#include "launch/state.h"
#include "launch/test_support.h"
#include "platform/dos/ems.h"
#include "platform/dos/exec.h"
#include "platform/dos/handles.h"
#include "platform/dos/memory.h"
#include "platform/dos/xms.h"
#include "platform/pc/pc.h"

namespace {

namespace fs = launch_test::fs;

// What a child saw of the machine while it ran.
struct Seen {
  bool ran = false;
  dos::ChildStart start;
  // Taken from the size in the door's MCB: 88 paragraphs when the door was shrunk, its full size
  // when it ran without swapping.
  uint16_t doorSize = 0;
  uint32_t divideVector = 0;
  // Read during the run, because the vector is put back when the child ends and could not be
  // followed afterwards.
  uint8_t atDivideVector = 0;
  std::string doorHandles;  // the door's handle table
  uint32_t breakVector = 0;
  uint16_t environment = 0;
  std::vector<std::pair<uint16_t, dos::Mcb>> chain;
};

// Everything of the first megabyte that is not free memory: what lies below the chain,
// each used block with its MCB, and what lies above conventional memory.
std::string UsedMemory() {
  const uint8_t* all = dos::MemoryAt(0, dos::kMegabyte);
  const uint32_t first = dos::Linear(dos::FirstMcb(), 0);
  std::string used(reinterpret_cast<const char*>(all), first);
  for (const auto& [segment, mcb] : dos::McbChain()) {
    // Free blocks are left out because a run may leave other bytes in them without any loss to the
    // door.
    if (mcb.owner == 0) continue;
    // The segment goes into the string so that a block that came back with the same bytes at
    // another address still counts as a difference.
    used += "@" + std::to_string(segment);
    // One paragraph more than the size, because the MCB itself sits in front of the block's data.
    used.append(reinterpret_cast<const char*>(all) + dos::Linear(segment, 0), (mcb.size + 1u) * 16);
  }
  const uint32_t top = dos::Linear(dos::kConventionalEnd, 0);
  used.append(reinterpret_cast<const char*>(all) + top, dos::kMegabyte - top);
  return used;
}

// Holds the machine's hooks for the length of a test. The child runner captures this object, so
// TearDown has to remove it before the fixture goes away.
class SwapTest : public launch_test::LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    // Ending the door throws instead of ending the test process, which lets ExitCodeOf report the
    // code in the tests where the door does not return.
    pc::SetTerminateHandlerForTest(launch_test::ThrowOnTerminate);
    // One byte is enough here: the file only has to be found, as Child takes the place of running
    // it.
    Write(cwd_ / "COMMAND.COM");
    fs::create_directories(cwd_ / "TMP");
    // The relative TMP leads to the directory under cwd_ that SwapFiles lists, so a swap file left
    // behind is noticed.
    Env({"TMP=TMP", "COMSPEC=COMMAND.COM"});
    dos::SetChildRunnerForTest([this](const dos::ChildStart& start) { return Child(start); });
  }
  void TearDown() override {
    dos::SetChildRunnerForTest(nullptr);
    dos::SetRemoteFilesForTest(false);
    // The default machine is put back so that a layout chosen by one test does not reach the next.
    dos::StartMachine(dos::MachineLayout{});
    pc::SetTerminateHandlerForTest(nullptr);
    LaunchFixture::TearDown();
  }

  // InitLauncher comes second because its start values place the launcher's code in the image of
  // the door just laid out.
  void Start(dos::MachineLayout layout = {}) {
    dos::StartMachine(layout);
    launch::InitLauncher();
  }
  // A block of the door's own beyond its main one, filled with a pattern.
  uint16_t AllocateExtra(uint16_t paragraphs, uint8_t fill) {
    // Sizes are in paragraphs of 16 bytes, so 0x400 paragraphs are a 16 KB block. The pattern
    // makes a block that came back wrong show up in UsedMemory.
    uint16_t segment = 0, largest = 0;
    EXPECT_EQ(dos::AllocateMemory(paragraphs, &segment, &largest), dos::kOk);
    std::memset(dos::MemoryAt(dos::Linear(segment, 0), paragraphs * 16u), fill, paragraphs * 16u);
    return segment;
  }

  // Runs at the point where the child would have control. The snapshot is complete before during_
  // is called, so a test may rewrite the memory chain there without changing what seen_ holds.
  dos::ChildEnd Child(const dos::ChildStart& start) {
    seen_.ran = true;
    seen_.start = start;
    const uint16_t psp = dos::DoorPsp();
    seen_.doorSize = dos::ReadMcb(psp - 1).size;
    seen_.divideVector = dos::GetVector(0);
    seen_.atDivideVector = *dos::MemoryAt(dos::LinearOf(seen_.divideVector));
    // Offset 18h of the PSP is the built-in handle table, 20 bytes with one entry for each handle.
    seen_.doorHandles.assign(
        reinterpret_cast<const char*>(dos::MemoryAt(dos::Linear(psp, 0x18), 20)), 20);
    seen_.breakVector = dos::GetVector(0x23);
    // Offset 2Ch of the PSP holds the segment of the environment block.
    seen_.environment = dos::PeekWord(dos::Linear(psp, 0x2C));
    seen_.chain = dos::McbChain();
    if (during_) during_();
    return end_;
  }
  // The door's blocks, each free or not, while the child ran.
  bool FreeWhileChildRan(uint16_t segment) const {
    // Looks for the block that covers the old MCB at segment - 1, not for one that starts there,
    // since a freed block may have been merged into a larger one. Any owner but the door counts as
    // given up, and an address no block covers gives false.
    for (const auto& [at, mcb] : seen_.chain)
      if (at <= segment - 1 && segment - 1u <= at + mcb.size) return mcb.owner != dos::DoorPsp();
    return false;
  }
  std::vector<fs::path> SwapFiles() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(cwd_ / "TMP")) files.push_back(e.path());
    return files;
  }

  Seen seen_;
  // Its values in order are the DOS error of the start, the termination type, the exit code and
  // the paragraphs kept by a resident child. It stays set from one launch to the next within a
  // test.
  dos::ChildEnd end_;
  std::function<void()> during_;
};

TEST_F(SwapTest, EachMediumGivesTheMemoryBackAsItWas) {
  struct Case {
    const char* name;
    uint32_t emsKb, xmsKb;
    uint8_t emsVersion;
    uint16_t flags;
    uint8_t medium;
  };
  const Case cases[] = {
      {"EMS", 2048, 2048, 0x40, 0x0007, launch::kMediumEms},
      {"XMS first", 2048, 2048, 0x40, 0x0017, launch::kMediumXms},
      {"XMS when EMS is absent", 0, 2048, 0x40, 0x0007, launch::kMediumXms},
      {"EMS 3.2", 2048, 0, 0x32, 0x0005, launch::kMediumEms},
      {"EMS 2.x is not used", 2048, 0, 0x20, 0x0005, launch::kMediumFile},
      {"EMS too small", 64, 0, 0x40, 0x0005, launch::kMediumFile},
      {"file", 0, 0, 0x40, 0x0004, launch::kMediumFile},
      {"file, hidden, not reserved", 0, 0, 0x40, 0x0144, launch::kMediumFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dos::MachineLayout layout;
    layout.emsKb = c.emsKb;
    layout.xmsKb = c.xmsKb;
    layout.emsVersion = c.emsVersion;
    Start(layout);
    const uint16_t extra = AllocateExtra(0x400, 0x5A);
    const std::string before = UsedMemory();
    seen_ = Seen{};
    end_ = dos::ChildEnd{0, 0, 3, 0};
    // Another door starting while the child runs sweeps the same temporary directory for
    // the swap files of killed runs: this one is not one of them.
    during_ = [] { launch::RemoveLeftoverSwapFiles(); };
    EXPECT_EQ(launch::ExecSwap("COMMAND", "/C X", c.flags, 0xFFFF), 0x0003);
    during_ = nullptr;
    EXPECT_EQ(launch::state.swapControl.medium, c.medium);
    ASSERT_TRUE(seen_.ran);
    EXPECT_EQ(seen_.doorSize, launch::kResidentParagraphs);
    EXPECT_TRUE(FreeWhileChildRan(extra));
    EXPECT_TRUE(UsedMemory() == before);
    EXPECT_TRUE(SwapFiles().empty());
  }
}

TEST_F(SwapTest, TheChildSeesTheResidentArea) {
  Start();
  const uint16_t psp = dos::DoorPsp();
  const uint32_t breakBefore = dos::GetVector(0x23);
  const uint32_t divideBefore = dos::GetVector(0);
  ASSERT_EQ(launch::ExecSwap("COMMAND", "A.TXT  B.TXT", 0x0004, 0xFFFF), 0);
  // Offset 0x405 lies within the 88 resident paragraphs (0x580 bytes). A handler above them would
  // sit in memory handed to the child and could be overwritten.
  EXPECT_EQ(seen_.divideVector, dos::FarPointer(psp, 0x405));
  EXPECT_EQ(seen_.atDivideVector, 0xCF);      // an IRET
  EXPECT_NE(seen_.breakVector, breakBefore);  // the run time's Ctrl-C handler given back
  // Handles 0 to 4 stay open and the other fifteen entries read FFh, so the child inherits no
  // handle of the swap file.
  EXPECT_EQ(seen_.doorHandles, std::string("\x00\x01\x02\x03\x04", 5) + std::string(15, '\xFF'));
  EXPECT_EQ(seen_.environment, dos::PeekWord(dos::Linear(psp, 0x2C)));  // kept
  EXPECT_EQ(seen_.start.program, (cwd_ / "COMMAND.COM").string());
  EXPECT_EQ(seen_.start.arguments, (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(seen_.start.environment, (std::vector<std::string>{"TMP=TMP", "COMSPEC=COMMAND.COM"}));
  EXPECT_EQ(dos::GetVector(0x23), breakBefore);
  EXPECT_EQ(dos::GetVector(0), divideBefore);
  // The run time's vectors were given back for the child, so the door must hold them again before
  // it goes on.
  EXPECT_TRUE(dos::RuntimeVectorsTaken());
}

TEST_F(SwapTest, ModeFromFlagsAndNeeded) {
  dos::MachineLayout layout;
  layout.doorParagraphs = 0x4000;  // 256 KB: more than 300 KB stay free
  Start(layout);
  uint16_t segment = 0, largest = 0;
  // A request this large cannot be met; it is made for the size of the largest free block that DOS
  // reports on failure.
  dos::AllocateMemory(0xFFFF, &segment, &largest);
  struct Case {
    uint16_t flags, needed;
    bool swapped;
    uint16_t result;
  };
  // The limit is exact: a need of largest - 1 runs without swapping, while a need equal to largest
  // swaps. Flag 0x0008 names no medium but is not zero, so it avoids chain mode and shows that a
  // missing medium matters only once a swap is needed.
  const Case cases[] = {
      {0x0004, 0, false, 0},
      {0x0004, static_cast<uint16_t>(largest - 1), false, 0},
      {0x0004, largest, true, 0},
      {0x0008, largest, false, launch::kResultNoMedium},  // no medium flag
      {0x0008, 0x10, false, 0},                           // no swap needs none
  };
  for (const Case& c : cases) {
    seen_ = Seen{};
    EXPECT_EQ(launch::ExecSwap("COMMAND", "", c.flags, c.needed), c.result)
        << c.flags << " " << c.needed;
    if (c.result != 0) {
      EXPECT_FALSE(seen_.ran);
      continue;
    }
    EXPECT_EQ(seen_.doorSize, c.swapped ? launch::kResidentParagraphs : 0x4000) << c.needed;
  }
}

TEST_F(SwapTest, NeededZeroSwapsOnlyWithoutFreeMemory) {
  dos::MachineLayout layout;
  layout.doorParagraphs = 0x9000;
  Start(layout);
  uint16_t segment = 0, largest = 0;
  dos::AllocateMemory(0xFFFF, &segment, &largest);
  ASSERT_GT(largest, 0);
  // With needed 0 the test is 0 < largest, which holds for even a small free block, so no swap
  // takes place. The child then does not fit, and DOS error 8 added to 0x0300 gives 0x0308.
  ASSERT_EQ(launch::ExecSwap("COMMAND", "", 0x0004, 0), 0x0308);  // no swap: too little left
  EXPECT_FALSE(seen_.ran);
  // With nothing left free, 0 < 0 fails and the same call swaps.
  dos::AllocateMemory(largest, &segment, &largest);  // the door takes the rest
  ASSERT_EQ(launch::ExecSwap("COMMAND", "", 0x0004, 0), 0);
  EXPECT_EQ(seen_.doorSize, launch::kResidentParagraphs);
}

TEST_F(SwapTest, NoTemporaryDirectoryLeavesNoMedium) {
  setenv("ZARN_DRIVE_C", "notready", 1);
  launch::SetSystemTempDirForTest("C:\\TMP");
  Env({});
  Write(root_ / "ddrive" / "PROG.COM");
  Start();
  const std::string before = UsedMemory();
  EXPECT_EQ(launch::ExecSwap("D:\\PROG.COM", "", 0x0004, 0xFFFF), launch::kResultNoMedium);
  EXPECT_FALSE(seen_.ran);
  EXPECT_EQ(UsedMemory(), before);
  launch::SetSystemTempDirForTest("");
}

TEST_F(SwapTest, CodeInsideTheResidentAreaIsRefused) {
  dos::MachineLayout layout;
  layout.codeParagraphs = launch::kResidentParagraphs;
  Start(layout);
  EXPECT_EQ(launch::ExecSwap("COMMAND", "", 0x0004, 0xFFFF), launch::kResultCodeInResidentArea);
  EXPECT_EQ(launch::state.swapControl.medium, launch::kMediumCodeInside);
  layout.codeParagraphs = launch::kResidentParagraphs + 1;
  Start(layout);
  EXPECT_EQ(launch::ExecSwap("COMMAND", "", 0x0004, 0xFFFF), 0);
}

// A file-size limit stands for a disk too small for the swap.
class SmallDisk {
 public:
  // SIGXFSZ has to be ignored first, or a write past the limit would kill the test process instead
  // of failing with an error. Only the soft limit is lowered, so the destructor can raise it again
  // without privileges.
  explicit SmallDisk(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = bytes;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~SmallDisk() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit old_{};
};

TEST_F(SwapTest, TheReservationFindsAFullDiskFirst) {
  struct Case {
    const char* name;
    bool remote;
    uint16_t flags;
    uint16_t result;
  };
  // The result tells when the full disk was noticed. A reservation fails while the medium is being
  // opened (0101h); without one the failure comes during writing (0502h). Flag 0x0200 skips the
  // reservation only for a remote file, and 0x0100 skips it everywhere.
  const Case cases[] = {
      {"reserved", false, 0x0004, launch::kResultNoMedium},
      {"local, reserved all the same", false, 0x0204, launch::kResultNoMedium},
      {"network drive: not reserved", true, 0x0204, launch::kResultSwapFailed},
      {"network drive, reserved", true, 0x0004, launch::kResultNoMedium},
      {"not reserved", false, 0x0104, launch::kResultSwapFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    dos::SetRemoteFilesForTest(c.remote);
    const std::string before = UsedMemory();
    seen_ = Seen{};
    uint16_t result = 0;
    {
      // The limit covers the whole process, so it is confined to this scope and lifted before the
      // checks. At 64 KB it is well below the size of the door's block.
      SmallDisk disk(64 * 1024);
      result = launch::ExecSwap("COMMAND", "", c.flags, 0xFFFF);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(seen_.ran);
    EXPECT_TRUE(UsedMemory() == before);
    EXPECT_TRUE(SwapFiles().empty());
  }
}

TEST_F(SwapTest, ExtraBlocksGoIntoTheStreamInChainOrder) {
  Start();
  const uint16_t first = AllocateExtra(0x100, 0x11);
  const uint16_t second = AllocateExtra(0x80, 0x22);
  const uint16_t own = dos::ReadMcb(dos::DoorPsp() - 1).size;
  const std::string ownData(
      reinterpret_cast<const char*>(dos::MemoryAt(dos::Linear(dos::DoorPsp() - 1, 0x590))),
      (own - 88u) * 16);
  auto block = [](uint16_t segment, uint16_t paragraphs) {
    return std::string(reinterpret_cast<const char*>(dos::MemoryAt(dos::Linear(segment - 1, 0))),
                       (paragraphs + 1u) * 16);
  };
  const std::string firstData = block(first, 0x100), secondData = block(second, 0x80);
  std::string stream;
  during_ = [&] {
    std::ifstream in(SwapFiles().at(0), std::ios::binary);
    stream.assign(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_EQ(launch::ExecSwap("COMMAND", "", 0x0004, 0xFFFF), 0);
  EXPECT_EQ(launch::state.swapControl.extraBlocks, 2);
  EXPECT_EQ(launch::state.swapControl.firstBlock, first - 1);
  auto record = [](uint16_t mcb, uint16_t size, uint16_t following) {
    uint8_t bytes[16];
    launch::StoreBlockRecord(
        launch::BlockRecord{mcb, size, 0, static_cast<uint16_t>(size + 1), following}, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), 16);
  };
  EXPECT_TRUE(stream == ownData + record(first - 1, 0x100, 1) + firstData +
                            record(second - 1, 0x80, 0) + secondData);
  EXPECT_EQ(stream.size(), ownData.size() + 16 + firstData.size() + 16 + secondData.size());
}

TEST_F(SwapTest, EmsStreamIsLaidPageByPage) {
  dos::MachineLayout layout;
  layout.emsKb = 1024;
  Start(layout);
  uint16_t freePages = 0, total = 0;
  during_ = [&] { dos::Ems().PageCounts(&freePages, &total); };
  ASSERT_EQ(launch::ExecSwap("COMMAND", "", 0x0001, 0xFFFF), 0);
  const uint32_t amount = 37500 - 88;
  // An EMS page is 16 KB, or 1024 paragraphs, and a page partly used counts whole: 37412
  // paragraphs round up to 37 pages.
  EXPECT_EQ(total - freePages, (amount + 1023) / 1024);  // pages held while the child ran
  dos::Ems().PageCounts(&freePages, &total);
  EXPECT_EQ(freePages, total);  // released afterwards
}

TEST_F(SwapTest, AResidentChildOverTheDoorsMemoryEndsTheDoor) {
  struct Case {
    uint32_t xmsKb;
    uint16_t flags;
    int code;
  };
  for (const Case c : {Case{0, 0x0004, 255}, Case{2048, 0x0002, 255}}) {
    dos::MachineLayout layout;
    layout.xmsKb = c.xmsKb;
    Start(layout);
    // Termination type 3 with 0x100 paragraphs kept. The door's old memory is then taken, so it
    // cannot be read back and the door ends with 255, yet the medium must still be given back.
    end_ = dos::ChildEnd{0, 3, 0, 0x100};  // stays resident just above the resident area
    const int code =
        launch_test::ExitCodeOf([&] { launch::ExecSwap("COMMAND", "", c.flags, 0xFFFF); });
    EXPECT_EQ(code, c.code) << c.flags;
    EXPECT_TRUE(SwapFiles().empty());
  }
}

TEST_F(SwapTest, AnExtraBlockBetweenResidentBlocksCannotComeBack) {
  struct Case {
    uint32_t emsKb, xmsKb;
    uint16_t flags;
    int code;
  };
  for (const Case c :
       {Case{0, 0, 0x0004, 255}, Case{1024, 0, 0x0001, 255}, Case{0, 2048, 0x0002, 0}}) {
    dos::MachineLayout layout;
    layout.doorParagraphs = 0x4000;
    layout.emsKb = c.emsKb;
    layout.xmsKb = c.xmsKb;
    Start(layout);
    // A gap, then the extra block.
    uint16_t gap = AllocateExtra(0x200, 0);
    const uint16_t extra = AllocateExtra(0x100, 0x33);
    // Freeing the first block leaves a hole between the door and the extra block, where a resident
    // program can settle.
    dos::FreeMemory(gap);
    const uint16_t own = dos::DoorPsp() - 1;
    const uint16_t ownEnd = own + 0x4000 + 1;
    // A program the child left resident takes the gap and the second half of the block.
    during_ = [&] {
      const uint16_t tsr = 0x1234;
      // Rebuilds the chain from the end of the resident area, each MCB placed at the previous one
      // plus its size plus 1. This first free block reaches exactly to ownEnd, so the door's own
      // 0x4000 paragraphs can still come back.
      dos::WriteMcb(own + 89, dos::Mcb{'M', 0, static_cast<uint16_t>(ownEnd - own - 90)});
      dos::WriteMcb(ownEnd, dos::Mcb{'M', tsr, static_cast<uint16_t>(extra - 2 - ownEnd - 1)});
      // Only 0x80 free paragraphs remain around the start of the extra block, which needs 0x100;
      // the resident block after them covers its second half.
      dos::WriteMcb(extra - 2, dos::Mcb{'M', 0, 0x80});
      dos::WriteMcb(extra - 2 + 0x81, dos::Mcb{'M', tsr, 0x200});
      // The last block is sized to end just below segment 0xA000, the top of conventional memory.
      dos::WriteMcb(extra - 2 + 0x81 + 0x201,
                    dos::Mcb{'Z', 0, static_cast<uint16_t>(0x9FFF - (extra - 2 + 0x81 + 0x201))});
    };
    const int code =
        launch_test::ExitCodeOf([&] { launch::ExecSwap("COMMAND", "", c.flags, 0xFFFF); });
    EXPECT_EQ(code, c.code) << c.flags;
    EXPECT_TRUE(SwapFiles().empty());
    // The callback refers to variables of this pass of the loop, so it is dropped before they go
    // out of scope.
    during_ = nullptr;
  }
}

TEST_F(SwapTest, ChainModeEndsWithTheChildsCode) {
  Start();
  const uint16_t extra = AllocateExtra(0x100, 0x44);
  end_ = dos::ChildEnd{0, 0, 7, 0};
  // Flags 0 choose chain mode, in which the door does not return to its caller; its end is caught
  // and the child's code 7 read from it.
  int code = launch_test::ExitCodeOf([] { launch::ExecSwap("COMMAND", "", 0, 0); });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(seen_.doorSize, launch::kResidentParagraphs);
  EXPECT_TRUE(FreeWhileChildRan(extra));
  EXPECT_EQ(seen_.environment, dos::PeekWord(dos::Linear(dos::DoorPsp(), 0x2C)));  // kept
  Start();
  // A child that cannot be started still ends the door in this mode, with 255 in place of a
  // child's code.
  end_ = dos::ChildEnd{dos::kErrFileNotFound, 0, 0, 0};
  code = launch_test::ExitCodeOf([] { launch::ExecSwap("COMMAND", "", 0, 0); });
  EXPECT_EQ(code, 255);
}

TEST_F(SwapTest, RefusedExecInEachMode) {
  dos::MachineLayout layout;
  layout.doorParagraphs = 0x4000;
  Start(layout);
  end_ = dos::ChildEnd{dos::kErrFileNotFound, 0, 0, 0};
  const std::string before = UsedMemory();
  // DOS error 2, file not found, is added to 0x0300. Unlike in chain mode the door goes on, with
  // its memory as before, whether it had swapped or not.
  EXPECT_EQ(launch::ExecSwap("COMMAND", "", 0x0004, 0xFFFF), 0x0302);  // swap
  EXPECT_EQ(UsedMemory(), before);
  EXPECT_EQ(launch::ExecSwap("COMMAND", "", 0x0004, 0x100), 0x0302);  // no swap
  EXPECT_EQ(UsedMemory(), before);
}

}  // namespace

TEST_F(SwapTest, WritingNeedsItsMediumAndItsBlocks) {
  Start();
  launch::ResetLauncher();
  std::string program = "COMMAND", params;
  launch::Redirections names;
  ASSERT_EQ(launch::ComposeCommand(&program, &params, &names), 0);
  launch::state.swapControl = launch::SwapControl{};
  launch::state.swapControl.medium = launch::kMediumNone;
  EXPECT_EQ(launch::SwapOutAndRun(launch::LaunchMode::kSwap, program, params, names),
            launch::kResultNoPreparedMedium);
  // A block counted that is gone by the time the swap is written.
  const uint16_t extra = AllocateExtra(0x100, 0x55);
  ASSERT_EQ(launch::PrepareSwap(launch::kSwapToFile | launch::kKeepEnvironment, "TMP\\SWAP"),
            launch::kMediumFile);
  dos::FreeMemory(extra);
  EXPECT_EQ(launch::SwapOutAndRun(launch::LaunchMode::kSwap, program, params, names),
            launch::kResultChainEnded);
  EXPECT_FALSE(seen_.ran);
  EXPECT_TRUE(SwapFiles().empty());
  EXPECT_EQ(*dos::MemoryAt(dos::Linear(dos::DoorPsp(), 0x18 + 5)), 0xFF);  // closed again
}

TEST_F(SwapTest, AHandleTableElsewhereIsBroughtHomeForTheChild) {
  dos::MachineLayout layout;
  layout.doorParagraphs = 0x4000;
  Start(layout);
  const uint16_t psp = dos::DoorPsp();
  // The door's table was moved to a larger one (DOS 3.3 and later), handles 0-4 with it.
  const uint16_t table = psp + 0x200;
  // The entries run backwards from 4 to 0 so that a copy of this table cannot be mistaken for the
  // usual one.
  std::memcpy(dos::MemoryAt(dos::Linear(table, 0), 30),
              "\x04\x03\x02\x01\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
              "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
              30);
  // The PSP keeps the number of handles at offset 32h and a far pointer to the table at 34h.
  dos::PokeWord(dos::Linear(psp, 0x32), 30);
  dos::PokeDword(dos::Linear(psp, 0x34), dos::FarPointer(table, 0));
  const std::string before = UsedMemory();
  uint32_t pointer = 0;
  uint16_t count = 0;
  during_ = [&] {
    pointer = dos::PeekDword(dos::Linear(psp, 0x34));
    count = dos::PeekWord(dos::Linear(psp, 0x32));
  };
  ASSERT_EQ(launch::ExecSwap("COMMAND", "", launch::kSwapToFile, 0x100), 0);  // no swap
  // During the run the pointer leads back to the table in the PSP with its 20 entries. The final
  // memory comparison shows that the moved table, its pointer and its count of 30 are restored.
  EXPECT_EQ(pointer, dos::FarPointer(psp, 0x18));
  EXPECT_EQ(count, 20);
  EXPECT_EQ(seen_.doorHandles, std::string("\x04\x03\x02\x01\x00", 5) + std::string(15, '\xFF'));
  EXPECT_TRUE(UsedMemory() == before);
}

TEST_F(SwapTest, WhatTheResidentAreaCannotHold) {
  Start();
  // A command tail holds 126 characters; the rest of the parameters is cut.
  const std::string params = std::string(100, 'a') + " " + std::string(100, 'b');
  ASSERT_EQ(launch::ExecSwap("COMMAND", params, launch::kSwapToFile, 0xFFFF), 0);
  EXPECT_EQ(seen_.start.arguments,
            (std::vector<std::string>{std::string(100, 'a'), std::string(25, 'b')}));
  // A qualified program name longer than its 81 bytes is refused.
  const std::string deep(50, 'D');
  // The scratch directory takes 30 characters with its drive and final backslash, the long name 50
  // and the rest 9, so the qualified name has 89.
  Write(cwd_ / deep / "PROG.COM");
  // The launch above did run a child, so the record is cleared before the check that neither
  // refused launch starts one.
  seen_ = Seen{};
  EXPECT_EQ(launch::ExecSwap(deep + "\\PROG.COM", "", launch::kSwapToFile, 0xFFFF), 0x0205);
  // (Without its extension it is not found: the names tried are cut to 81 characters.)
  EXPECT_EQ(launch::ExecSwap(deep + "\\PROG", "", launch::kSwapToFile, 0xFFFF), 0x0200);
  EXPECT_FALSE(seen_.ran);
}
