// The memory model: DOS's memory requests on the MCB chain, the EMS manager and XMS driver,
// the handle table and exec.
#include "platform/dos/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/dos/ems.h"
#include "platform/dos/environment.h"
#include "platform/dos/exec.h"
#include "platform/dos/handles.h"
#include "platform/dos/xms.h"

namespace fs = std::filesystem;

namespace {

// The model is process-wide state, so each test builds a machine from layout_ and TearDown puts a
// default one back. A test that needs another machine changes layout_ and calls StartMachine
// again.
class MemoryModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment has to be set before StartMachine, which copies it into the door's
    // environment block.
    dos::SetEnvironmentForTest({"A=1", "PATH=C:\\DOS"});
    // 4000h paragraphs are 256 KB, well under the default 600 KB, so free conventional memory is
    // left above the door for the allocation and exec tests.
    layout_.doorParagraphs = 0x4000;
    // 256 KB make 16 EMS pages of 16 KB, the total the EMS test counts on.
    layout_.emsKb = 256;
    layout_.xmsKb = 1024;
    dos::StartMachine(layout_);
  }
  void TearDown() override {
    // A runner may hold references to a test's locals, as the one in the exec test does, so it
    // must not outlive the test.
    dos::SetChildRunnerForTest(nullptr);
    dos::ResetEnvironmentForTest();
    dos::StartMachine(dos::MachineLayout{});
  }
  dos::MachineLayout layout_;
};

TEST_F(MemoryModelTest, TheDoorAtStart) {
  const uint16_t psp = dos::DoorPsp();
  EXPECT_EQ(dos::CurrentPsp(), psp);
  // An MCB takes the one paragraph below its block, hence psp - 1.
  const dos::Mcb own = dos::ReadMcb(psp - 1);
  EXPECT_EQ(own.type, 'M');
  EXPECT_EQ(own.owner, psp);
  EXPECT_EQ(own.size, 0x4000);
  const uint16_t env = dos::PeekWord(dos::Linear(psp, dos::kPspEnvironment));
  EXPECT_EQ(dos::ReadMcb(env - 1).owner, psp);
  EXPECT_EQ(std::memcmp(dos::MemoryAt(dos::Linear(env, 0), 16), "A=1\0PATH=C:\\DOS\0\0", 17), 0);
  // The chain runs from the list of lists to the end of conventional memory.
  const auto chain = dos::McbChain();
  EXPECT_EQ(chain.front().first, dos::FirstMcb());
  EXPECT_EQ(chain.back().second.type, 'Z');
  // The chain lists segments of MCBs, not of blocks: the last block ends one paragraph (its MCB)
  // plus its size further on, and that must be A000h exactly.
  EXPECT_EQ(chain.back().first + chain.back().second.size + 1u, dos::kConventionalEnd);
  // The run time holds the Ctrl-C vector; it can give it back and take it again.
  const uint32_t held = dos::GetVector(0x23);
  // The high word of a far pointer is its segment, so this asks only that the handler lies in the
  // launcher's code, not where in it.
  EXPECT_EQ(held >> 16, dos::DoorCodeSegment());
  dos::GiveBackRuntimeVectors();
  EXPECT_EQ(dos::GetVector(0x23), dos::FarPointer(0xF000, 0xFF53));
  dos::TakeRuntimeVectors();
  EXPECT_EQ(dos::GetVector(0x23), held);
}

TEST_F(MemoryModelTest, AllocateFreeAndResize) {
  uint16_t a = 0, b = 0, largest = 0;
  ASSERT_EQ(dos::AllocateMemory(0x100, &a, &largest), dos::kOk);
  ASSERT_EQ(dos::AllocateMemory(0x200, &b, &largest), dos::kOk);
  // The 100h paragraphs of the first block are followed by one for the second's MCB, which gives
  // 101h.
  EXPECT_EQ(b, a + 0x101);  // first fit, one after the other
  EXPECT_EQ(dos::ReadMcb(a - 1).owner, dos::DoorPsp());
  uint16_t free = 0;
  // FFFFh paragraphs can never fit below A000h; the request is made to fail so that largest
  // reports the biggest free block.
  dos::AllocateMemory(0xFFFF, &free, &largest);
  const uint16_t top = largest;
  EXPECT_EQ(dos::AllocateMemory(top + 1, &free, &largest), dos::kErrInsufficientMemory);
  EXPECT_EQ(largest, top);

  // A freed block is taken again; two free neighbours join.
  ASSERT_EQ(dos::FreeMemory(a), dos::kOk);
  uint16_t again = 0;
  // 80h paragraphs fit in the hole of 100h left at a, and first fit takes the front of the hole,
  // so the segment is a again.
  ASSERT_EQ(dos::AllocateMemory(0x80, &again, &largest), dos::kOk);
  EXPECT_EQ(again, a);
  ASSERT_EQ(dos::FreeMemory(again), dos::kOk);
  ASSERT_EQ(dos::FreeMemory(b), dos::kOk);
  // No single piece at a is large enough: 80h, the split-off rest and the 200h of b must be
  // joined. Together with the MCBs between them they give 301h, so 300h can start at a only after
  // joining.
  ASSERT_EQ(dos::AllocateMemory(0x300, &again, &largest), dos::kOk);
  EXPECT_EQ(again, a);

  // Growing takes the free blocks after it; too far tells how far it could.
  ASSERT_EQ(dos::ResizeMemory(again, 0x100, &largest), dos::kOk);
  // Shrinking from 300h to 100h cuts the block in two; the MCB of the free rest lies directly
  // behind the 100h paragraphs kept.
  EXPECT_EQ(dos::ReadMcb(again + 0x100).owner, 0);
  EXPECT_EQ(dos::ResizeMemory(again, 0x9000, &largest), dos::kErrInsufficientMemory);
  // The block could grow over everything up to the end: 100h + 1 + 200h + 1 + top, where each 1 is
  // an MCB swallowed by the growth and top is the free block once measured behind b.
  EXPECT_EQ(largest, top + 0x302);
  ASSERT_EQ(dos::ResizeMemory(again, largest, &largest), dos::kOk);
  // Having taken in the last block of the chain, this one must carry its end mark, or a walk would
  // run on past conventional memory.
  EXPECT_EQ(dos::ReadMcb(again - 1).type, 'Z');

  // 9000h now lies in the middle of the grown block, where no block starts.
  EXPECT_EQ(dos::FreeMemory(0x9000), dos::kErrInvalidBlock);
  // A type that is neither "M" nor "Z" breaks the chain. Nothing on it can be allocated
  // afterwards, so this comes last; TearDown builds the machine anew.
  dos::WriteMcb(again - 1, dos::Mcb{'X', 1, 1});
  EXPECT_EQ(dos::AllocateMemory(0x10, &free, &largest), dos::kErrArenaTrashed);
}

TEST_F(MemoryModelTest, EmsPagesComeThroughTheFrame) {
  const uint32_t vector = dos::GetVector(0x67);
  // Programs find an EMS manager this way: the segment of vector 67h is that of its device header,
  // and the device name stands at offset 0Ah.
  EXPECT_EQ(std::memcmp(dos::MemoryAt(dos::Linear(vector >> 16, 0x0A), 8), "EMMXXXX0", 8), 0);
  dos::ExpandedMemory& ems = dos::Ems();
  uint16_t frame = 0, handle = 0, freePages = 0, total = 0;
  ASSERT_EQ(ems.PageFrame(&frame), dos::kEmsOk);
  EXPECT_EQ(ems.PageCounts(&freePages, &total), dos::kEmsOk);
  EXPECT_EQ(total, 16);
  EXPECT_EQ(ems.Allocate(0, &handle), dos::kEmsZeroPages);
  // 17 pages are more than the manager has at all (16). The 14 asked for below are fewer than 16
  // but more than the 13 left after allocating 3, and that is a different error.
  EXPECT_EQ(ems.Allocate(17, &handle), dos::kEmsTooFewPages);
  ASSERT_EQ(ems.Allocate(3, &handle), dos::kEmsOk);
  uint16_t other = 0;
  EXPECT_EQ(ems.Allocate(14, &other), dos::kEmsTooFewFree);
  uint8_t* page = dos::MemoryAt(dos::Linear(frame, 0), dos::kEmsPageBytes);
  // The three logical pages go through the same physical page in turn, so each mapping must keep
  // what was written through the previous one. The second loop finds them unchanged, at the first
  // and the last byte.
  for (uint16_t logical = 0; logical < 3; ++logical) {
    ASSERT_EQ(ems.Map(0, logical, handle), dos::kEmsOk);
    std::memset(page, 'a' + logical, dos::kEmsPageBytes);
  }
  EXPECT_EQ(ems.Map(0, dos::kEmsUnmap, handle), dos::kEmsOk);
  // With nothing mapped the frame reads as FFh, and the page's own contents are kept for the next
  // mapping.
  EXPECT_EQ(page[0], 0xFF);
  for (uint16_t logical = 0; logical < 3; ++logical) {
    ASSERT_EQ(ems.Map(0, logical, handle), dos::kEmsOk);
    EXPECT_EQ(page[0], 'a' + logical);
    EXPECT_EQ(page[dos::kEmsPageBytes - 1], 'a' + logical);
  }
  // The handle owns logical pages 0 to 2 and the frame has physical pages 0 to 3, so 3 and 4 are
  // the first numbers out of range.
  EXPECT_EQ(ems.Map(0, 3, handle), dos::kEmsBadLogicalPage);
  EXPECT_EQ(ems.Map(4, 0, handle), dos::kEmsBadPhysicalPage);
  EXPECT_EQ(ems.Map(0, 0, 9), dos::kEmsBadHandle);
  ASSERT_EQ(ems.Release(handle), dos::kEmsOk);
  EXPECT_EQ(ems.Release(handle), dos::kEmsBadHandle);
  ems.PageCounts(&freePages, &total);
  EXPECT_EQ(freePages, 16);
}

TEST_F(MemoryModelTest, WithoutEmsOrXms) {
  layout_.emsKb = 0;
  layout_.xmsKb = 0;
  // SetUp has already built a machine with both drivers; only a rebuild takes them away.
  dos::StartMachine(layout_);
  const uint32_t vector = dos::GetVector(0x67);
  EXPECT_NE(std::memcmp(dos::MemoryAt(dos::Linear(vector >> 16, 0x0A), 8), "EMMXXXX0", 8), 0);
  uint16_t handle = 0;
  EXPECT_NE(dos::Ems().Allocate(1, &handle), dos::kEmsOk);
  EXPECT_NE(dos::Xms().InstallationCheck(), dos::kXmsInstalled);
  uint8_t error = 0;
  EXPECT_FALSE(dos::Xms().Allocate(1, &handle, &error));
  // The absent driver still answers through the same interface, failing with "not implemented", so
  // callers need no null check on Xms().
  EXPECT_EQ(error, dos::kXmsNotImplemented);
}

// Fills the 16-byte block XmsModel::Move reads: length at 0, source handle at 4 and offset at 6,
// destination handle at 10 and offset at 12. With handle 0 the offset is a far pointer into the
// first megabyte. The fields are packed and a dword at 6 is not aligned, hence memcpy.
void PutMove(uint8_t* m, uint32_t length, uint16_t sh, uint32_t so, uint16_t dh, uint32_t dof) {
  auto put16 = [](uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); };
  auto put32 = [](uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); };
  put32(m, length);
  put16(m + 4, sh);
  put32(m + 6, so);
  put16(m + 10, dh);
  put32(m + 12, dof);
}

TEST_F(MemoryModelTest, XmsMovesBetweenBlocksAndConventionalMemory) {
  dos::ExtendedMemory& xms = dos::Xms();
  ASSERT_EQ(xms.InstallationCheck(), dos::kXmsInstalled);
  EXPECT_EQ(*dos::MemoryAt(dos::LinearOf(xms.Entry())), 0xEB);  // the entry's short jump
  uint16_t handle = 0, largest = 0, total = 0;
  uint8_t error = 0;
  // One kilobyte more than the 1024 installed.
  EXPECT_FALSE(xms.Allocate(1025, &handle, &error));
  EXPECT_EQ(error, dos::kXmsOutOfMemory);
  ASSERT_TRUE(xms.Allocate(64, &handle, &error));
  xms.QueryFree(&largest, &total, &error);
  EXPECT_EQ(total, 1024 - 64);

  // 1000h paragraphs above the PSP is still inside the door's block of 4000h, so the test
  // overwrites no MCB.
  const uint16_t segment = dos::DoorPsp() + 0x1000;
  uint8_t* conventional = dos::MemoryAt(dos::Linear(segment, 0), 4096);
  for (int i = 0; i < 4096; ++i) conventional[i] = static_cast<uint8_t>(i * 7);
  const std::string original(reinterpret_cast<char*>(conventional), 4096);
  uint8_t move[16];
  PutMove(move, 4096, 0, dos::FarPointer(segment, 0), handle, 1000);
  ASSERT_TRUE(xms.Move(move, &error));
  // Clearing the source between the two moves makes sure that the bytes compared below really came
  // back from the extended block.
  std::memset(conventional, 0, 4096);
  PutMove(move, 4096, handle, 1000, 0, dos::FarPointer(segment, 0));
  ASSERT_TRUE(xms.Move(move, &error));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(conventional), 4096), original);

  struct Case {
    uint32_t length;
    uint16_t sh;
    uint32_t so;
    uint16_t dh;
    uint32_t dof;
    uint8_t error;
  };
  // Each row breaks one rule, against a block of 64 KB. A source at 65536 - 8 has 8 bytes left for
  // a move of 16; 65536 as destination leaves none; FFFF:0010 is linear 100000h, the first byte
  // beyond the megabyte. Handle 9 was never given out.
  const Case cases[] = {
      {3, 0, 0, handle, 0, dos::kXmsBadLength},
      {16, 9, 0, handle, 0, dos::kXmsBadSourceHandle},
      {16, handle, 65536 - 8, 0, 0, dos::kXmsBadSourceOffset},
      {16, 0, 0, 9, 0, dos::kXmsBadDestinationHandle},
      {16, 0, 0, handle, 65536, dos::kXmsBadDestinationOffset},
      {16, handle, 0, 0, dos::FarPointer(0xFFFF, 0x0010), dos::kXmsBadDestinationOffset},
  };
  for (const Case& c : cases) {
    PutMove(move, c.length, c.sh, c.so, c.dh, c.dof);
    EXPECT_FALSE(xms.Move(move, &error));
    EXPECT_EQ(error, c.error) << c.length << " " << c.sh << " " << c.dh;
  }
  ASSERT_TRUE(xms.Free(handle, &error));
  // The handle is dead after the first Free, so the second finds no block.
  EXPECT_FALSE(xms.Free(handle, &error));
  EXPECT_EQ(error, dos::kXmsBadHandle);
}

// File names without a path are resolved in the current directory, so these tests run in a
// temporary one of their own holding A.TXT.
class HandlesTest : public MemoryModelTest {
 protected:
  void SetUp() override {
    MemoryModelTest::SetUp();
    char pattern[] = "/tmp/zarn-handles-XXXXXX";
    // mkdtemp writes the final name over the X's, so pattern has to be a writable array and not a
    // pointer to a literal.
    dir_ = mkdtemp(pattern);
    old_ = fs::current_path();
    fs::current_path(dir_);
    std::ofstream("A.TXT") << "alpha";
  }
  void TearDown() override {
    // The process leaves the directory before it is removed, so that later tests do not start in
    // one that is gone.
    fs::current_path(old_);
    fs::remove_all(dir_);
    dos::SetRemoteFilesForTest(false);
    MemoryModelTest::TearDown();
  }
  // The raw handle table in the door's PSP: the index is the handle, the byte the open file behind
  // it, FFh a closed entry.
  std::string Table() {
    return std::string(
        reinterpret_cast<const char*>(dos::MemoryAt(dos::Linear(dos::DoorPsp(), 0x18), 20)), 20);
  }
  fs::path dir_, old_;
};

TEST_F(HandlesTest, TheHandleTableHoldsTheOpenFiles) {
  // Handles 0 to 4 are the standard ones. The length is given because the literal starts with a
  // zero byte.
  EXPECT_EQ(Table(), std::string("\x00\x01\x02\x03\x04", 5) + std::string(15, '\xFF'));
  dos::FileHandle a = 0, b = 0, d = 0;
  // The lower-case name finds A.TXT, and the file gets the lowest closed handle.
  ASSERT_EQ(dos::OpenHandle("a.txt", dos::Access::kRead, &a), dos::kOk);
  EXPECT_EQ(a, 5);
  ASSERT_EQ(dos::CreateHandle("B.TXT", 0, &b), dos::kOk);
  EXPECT_EQ(b, 6);
  // A duplicate shares the file; forcing it onto a handle closes what that one had.
  ASSERT_EQ(dos::DuplicateHandle(a, &d), dos::kOk);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(Table()[7], Table()[5]);
  ASSERT_EQ(dos::ForceDuplicateHandle(a, b), dos::kOk);
  EXPECT_EQ(Table()[6], Table()[5]);
  // The file stays open behind b and d. Since B.TXT was created empty, reading "alpha" through b
  // shows that b now stands for A.TXT.
  ASSERT_EQ(dos::CloseHandle(a), dos::kOk);
  char buffer[8];
  size_t done = 0;
  ASSERT_EQ(dos::ReadHandle(b, buffer, 8, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "alpha");
  EXPECT_EQ(dos::ReadHandle(a, buffer, 8, &done), dos::kErrInvalidHandle);
  EXPECT_EQ(dos::ReadHandle(3, buffer, 8, &done), dos::kErrInvalidHandle);  // AUX: no file
  dos::CloseHandle(b);
  dos::CloseHandle(d);
  // Only with the last duplicate closed is the table as it was at the start.
  EXPECT_EQ(Table(), std::string("\x00\x01\x02\x03\x04", 5) + std::string(15, '\xFF'));

  // Fifteen files fill the table.
  std::vector<dos::FileHandle> open(15);
  for (auto& h : open) ASSERT_EQ(dos::OpenHandle("A.TXT", dos::Access::kRead, &h), dos::kOk);
  dos::FileHandle more = 0;
  // 20 entries less the 5 standard handles leave 15, so the sixteenth file fails.
  EXPECT_EQ(dos::OpenHandle("A.TXT", dos::Access::kRead, &more), dos::kErrTooManyOpenFiles);
  for (auto h : open) dos::CloseHandle(h);
}

TEST_F(HandlesTest, WritingBeyondTheEndReservesTheSpace) {
  dos::FileHandle h = 0;
  ASSERT_EQ(dos::CreateHandle("BIG.TMP", 0, &h), dos::kOk);
  uint16_t info = 0xFFFF;
  ASSERT_EQ(dos::HandleDeviceInfo(h, &info), dos::kOk);
  EXPECT_EQ(info & dos::kDeviceInfoRemote, 0);
  dos::SetRemoteFilesForTest(true);
  dos::HandleDeviceInfo(h, &info);
  EXPECT_EQ(info & dos::kDeviceInfoRemote, dos::kDeviceInfoRemote);
  // The seek alone goes 1 MB beyond the empty file; the one byte written there makes the size 1 MB
  // + 1.
  ASSERT_EQ(dos::SeekHandle(h, 1 << 20, 0, nullptr), dos::kOk);
  const uint8_t byte = 1;
  size_t done = 0;
  ASSERT_EQ(dos::WriteHandle(h, &byte, 1, &done), dos::kOk);
  EXPECT_EQ(done, 1u);
  struct stat st;
  ASSERT_EQ(stat("BIG.TMP", &st), 0);
  EXPECT_EQ(st.st_size, (1 << 20) + 1);
  // st_blocks counts units of 512 bytes. A sparse file would have the same st_size but only a few
  // blocks.
  EXPECT_GE(st.st_blocks * 512, 1 << 20);  // allocated, not a hole
  dos::CloseHandle(h);
  // A unique file (a swap file) is the door's alone.
  std::string name;
  ASSERT_EQ(dos::CreateUniqueHandle("", dos::kAttrHidden, &h, &name), dos::kOk);
  // The hidden attribute shows on the host as a leading dot.
  EXPECT_EQ(name[0], '.');
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  dos::CloseHandle(h);
}

TEST_F(MemoryModelTest, FcbNames) {
  struct Case {
    std::string text;
    uint8_t result;
    std::string fcb;  // drive byte as a digit, then name and extension
    size_t end;
  };
  // The result is 1 when the name holds wildcards, FFh for a drive that does not exist, else 0. A
  // "*" fills the rest of its field with "?". Overlong parts are cut to 8 and 3 characters, yet
  // end lies behind the whole text: 12 + 1 + 5 = 18.
  const Case cases[] = {
      {"  foo.txt bar", 0, "0FOO     TXT", 9},
      {"C:*.C", 1, "3????????C  ", 5},
      {"ab?d", 1, "0AB?D       ", 4},
      {",X", 0, "0X          ", 2},
      {"LONGFILENAME.EXTRA", 0, "0LONGFILEEXT", 18},
      {"Q:X", 0xFF, "AX          ", 3},  // drive 17, which does not exist
      {"", 0, "0           ", 0},
  };
  const uint32_t fcb = dos::Linear(dos::DoorPsp(), 0x60);
  for (const Case& c : cases) {
    size_t position = 0;
    EXPECT_EQ(dos::ParseFcbName(c.text, &position, 1, fcb), c.result) << c.text;
    std::string got(reinterpret_cast<const char*>(dos::MemoryAt(fcb, 12)), 12);
    // Makes the binary drive byte printable: 0 (no drive given) becomes "0", 3 (C:) "3", and 17
    // (Q:) "A", as 48 + 17 = 65.
    got[0] = static_cast<char>(got[0] + '0');
    EXPECT_EQ(got, c.fcb) << c.text;
    EXPECT_EQ(position, c.end) << c.text;
  }
  // The second name follows the first.
  size_t position = 0;
  dos::ParseFcbName("ONE TWO", &position, 1, fcb);
  // position still points behind "ONE", so the second call goes on from there. Its name starts at
  // fcb + 17, after the drive byte.
  dos::ParseFcbName("ONE TWO", &position, 1, fcb + 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dos::MemoryAt(fcb + 17, 3)), 3), "TWO");
}

TEST_F(MemoryModelTest, ExecGivesTheChildItsBlocksAndTakesThemBack) {
  const uint16_t door = dos::DoorPsp();
  const uint32_t block = dos::Linear(door, 0x82);
  // The count byte covers the five characters " A BC" but not the closing carriage return.
  const uint8_t tail[] = {5, ' ', 'A', ' ', 'B', 'C', 0x0D};
  std::memcpy(dos::MemoryAt(dos::Linear(door, 0x10E), sizeof tail), tail, sizeof tail);
  // The parameter block of exec: the environment segment at 0, then far pointers to the command
  // tail at 2 and the two FCBs at 6 and 10. Segment 0 gives the child its parent's environment,
  // which seen.environment confirms.
  dos::PokeWord(block, 0);
  dos::PokeDword(block + 2, dos::FarPointer(door, 0x10E));
  dos::PokeDword(block + 6, dos::FarPointer(door, 0x60));
  dos::PokeDword(block + 10, dos::FarPointer(door, 0x70));
  uint16_t child = 0;
  dos::ChildStart seen;
  // The runner stands in for the child program and is called inside Exec, while the child's PSP is
  // the current one; this is the only moment its segment can be picked up.
  dos::SetChildRunnerForTest([&](const dos::ChildStart& start) {
    seen = start;
    child = dos::CurrentPsp();
    return dos::ChildEnd{0, 0, 42, 0};
  });
  ASSERT_EQ(dos::Exec("C:\\BIN\\PROG", block), dos::kOk);
  EXPECT_EQ(dos::ChildReturnCode(), 42);
  EXPECT_EQ(seen.program, "/bin/PROG");
  EXPECT_EQ(seen.arguments, (std::vector<std::string>{"A", "BC"}));
  EXPECT_EQ(seen.environment, (std::vector<std::string>{"A=1", "PATH=C:\\DOS"}));
  // The door's own standard output is not the child's; with no terminal handed over it
  // gets /dev/null (-1).
  EXPECT_EQ(seen.standard[1], -1);
  EXPECT_EQ(dos::PeekWord(dos::Linear(child, 0x16)), door);  // its parent
  EXPECT_EQ(dos::CurrentPsp(), door);
  // Both the child's program block and its environment must be free again, so no MCB may name it
  // as owner.
  for (const auto& [segment, mcb] : dos::McbChain()) EXPECT_NE(mcb.owner, child) << segment;

  // A child that stays resident keeps what it asked for; one that cannot start keeps
  // nothing.
  dos::SetChildRunnerForTest([&](const dos::ChildStart&) {
    child = dos::CurrentPsp();
    return dos::ChildEnd{0, 3, 0, 0x200};
  });
  ASSERT_EQ(dos::Exec("PROG", block), dos::kOk);
  // The high byte tells how the child ended (3, stayed resident), the low byte its exit code, here
  // 0.
  EXPECT_EQ(dos::ChildReturnCode(), 0x0300);
  EXPECT_EQ(dos::ReadMcb(child - 1).owner, child);
  EXPECT_EQ(dos::ReadMcb(child - 1).size, 0x200);
  // The resident child still owns memory, so the failed start below is judged by the count before
  // and after, not by an absolute number.
  auto used = [] {
    size_t n = 0;
    for (const auto& [segment, mcb] : dos::McbChain()) n += mcb.owner != 0;
    return n;
  };
  const size_t usedBefore = used();
  // A nonzero first field means the child could not be started, and Exec returns it as its error:
  // 2 is "file not found".
  dos::SetChildRunnerForTest([](const dos::ChildStart&) { return dos::ChildEnd{2, 0, 0, 0}; });
  EXPECT_EQ(dos::Exec("PROG", block), dos::kErrFileNotFound);
  EXPECT_EQ(used(), usedBefore);
}

}  // namespace
