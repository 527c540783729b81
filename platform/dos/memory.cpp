// The first megabyte's model (see memory.h).
#include "platform/dos/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/dos/ems.h"
#include "platform/dos/environment.h"
#include "platform/dos/files.h"
#include "platform/dos/handles.h"
#include "platform/dos/version.h"
#include "platform/dos/xms.h"

namespace dos {
namespace {

constexpr uint32_t kBiosIret = 0xFFF53;  // F000:FF53, where unused vectors point
// 0070:0026 is linear 0x726, and the word just below it, at 0x724, holds the segment of the first
// MCB.
constexpr uint16_t kListOfListsSegment = 0x0070;
constexpr uint16_t kListOfListsOffset = 0x0026;
// Segments of the fixed MCBs. An MCB takes one paragraph before its block, so the next one is at
// segment + size + 1: the first block has 0xDF paragraphs, and 0x120 + 0xDF + 1 = 0x200.
constexpr uint16_t kFirstMcb = 0x0120;
constexpr uint16_t kCommandMcb = 0x0200;
constexpr uint16_t kCommandEnvMcb = 0x02C0;
constexpr uint16_t kDoorEnvMcb = 0x02E0;
constexpr uint16_t kMaxEnvironmentParagraphs = 0x0800;  // 32 KB, as DOS allows
// Offsets in the launcher's code segment: the run time's interrupt handlers (each an IRET)
// and the place the door's code continues at after a launch.
constexpr uint16_t kRuntimeHandlers = 0x0700;
constexpr uint16_t kReturnOffset = 0x0800;
// The position in this list fixes both the handler's address, kRuntimeHandlers + 4 * i, and the
// slot in savedRuntimeVectors: 0x1B is second and gets offset 0x704. Entries are single bytes, so
// sizeof gives their count.
constexpr uint8_t kRuntimeVectors[] = {0x00, 0x1B, 0x23, 0x24};

bool started = false;
std::vector<uint8_t>& Bytes() {
  static auto* bytes = new std::vector<uint8_t>(kMegabyte);
  return *bytes;
}
MachineLayout layout;
uint16_t doorPsp = 0;
uint16_t currentPsp = 0;
// Meaningful only while runtimeVectorsTaken is set.
uint32_t savedRuntimeVectors[sizeof kRuntimeVectors];
bool runtimeVectorsTaken = false;

void EnsureStarted() {
  if (!started) StartMachine(LayoutFromSettings());
}

// Unset, empty or followed by other text counts as 0: "2048" gives 2048, "64k" gives 0.
uint32_t KilobytesSetting(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return 0;
  char* end = nullptr;
  unsigned long kb = std::strtoul(text, &end, 10);
  if (*end != '\0') return 0;
  return static_cast<uint32_t>(std::min<unsigned long>(kb, 0x100000));  // up to 1 GB
}

// Shorter names are padded with zeros; one of eight characters fills the field and has no
// terminator.
void SetMcbName(uint16_t mcb, const char* name) {
  uint8_t* field = MemoryAt(Linear(mcb, 8), 8);
  std::memset(field, 0, 8);
  std::memcpy(field, name, std::min<size_t>(std::strlen(name), 8));
}

// The door's environment block: the entries, an empty one, then a count of 1 and the
// program's name, as DOS 3 and later give it.
std::string EnvironmentBytes() {
  std::string bytes;
  std::string program = ProgramPath();
  // The 4 bytes are the empty entry's zero, the two count bytes and the zero after the program's
  // name.
  const size_t room = kMaxEnvironmentParagraphs * 16 - program.size() - 4;
  for (const std::string& entry : EnvironmentBlock()) {
    // An entry that does not fit is left out whole, and shorter ones after it may still go in.
    if (entry.empty() || bytes.size() + entry.size() + 1 > room) continue;
    bytes += entry;
    bytes += '\0';
  }
  if (bytes.empty()) bytes += '\0';
  bytes += '\0';
  // The length is given because the literal contains a zero byte, where a plain conversion would
  // stop.
  bytes += std::string("\x01\x00", 2);
  bytes += program;
  bytes += '\0';
  return bytes;
}

// The door's program image: a fixed pattern that stands for its code and data.
void FillImage(uint32_t from, uint32_t to) {
  // The seed must not be zero, or the shifts and XORs below would yield only zeros. As it is
  // constant, each start gives the same bytes.
  uint32_t x = 0x2545F491;
  uint8_t* bytes = MemoryAt(from, to - from);
  for (uint32_t i = 0; i < to - from; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<uint8_t>(x);
  }
}

bool ValidType(uint8_t type) {
  return type == kMcbMiddle || type == kMcbLast;
}

// Joins the free blocks that follow a free block into it.
void MergeFollowingFree(uint16_t segment, Mcb* mcb) {
  // The extra 1 is the swallowed MCB's own paragraph: a block of 0x10 followed by a free one of
  // 0x20 becomes 0x31. Taking over the type lets the merged block become the last. An owned or
  // invalid MCB ends the loop.
  while (mcb->type == kMcbMiddle) {
    uint16_t next = segment + mcb->size + 1;
    Mcb following = ReadMcb(next);
    if (!ValidType(following.type) || following.owner != 0) break;
    mcb->size = static_cast<uint16_t>(mcb->size + following.size + 1);
    mcb->type = following.type;
  }
  WriteMcb(segment, *mcb);
}

// Cuts a block to paragraphs; the rest becomes a free block after it.
void Split(uint16_t segment, Mcb* mcb, uint16_t paragraphs) {
  // Cutting 0x100 paragraphs to 0x40 puts a new MCB at segment + 0x41 with 0xBF paragraphs, one
  // having gone to the MCB. The rest inherits the old type, so the end of the chain stays marked.
  // A rest of size 0 is possible.
  if (mcb->size > paragraphs) {
    WriteMcb(segment + paragraphs + 1,
             Mcb{mcb->type, 0, static_cast<uint16_t>(mcb->size - paragraphs - 1)});
    mcb->type = kMcbMiddle;
    mcb->size = paragraphs;
  }
  WriteMcb(segment, *mcb);
}

}  // namespace

MachineLayout LayoutFromSettings() {
  MachineLayout l;
  l.emsKb = KilobytesSetting("ZARN_EMS");
  l.xmsKb = KilobytesSetting("ZARN_XMS");
  return l;
}

void StartMachine(const MachineLayout& wanted) {
  layout = wanted;
  // Set before memory is touched: MemoryAt calls EnsureStarted, which would otherwise start the
  // machine again without end.
  started = true;
  std::vector<uint8_t>& bytes = Bytes();
  std::fill(bytes.begin(), bytes.end(), 0);
  std::fill(bytes.begin() + Linear(0xE000, 0), bytes.begin() + Linear(0xF000, 0), 0xFF);
  bytes[kBiosIret] = 0xCF;
  // Each vector first leads to the IRET, so an interrupt without a handler simply returns;
  // TakeRuntimeVectors replaces four of them below.
  for (int n = 0; n < 256; ++n) SetVector(static_cast<uint8_t>(n), FarPointer(0xF000, 0xFF53));
  PokeWord(Linear(kListOfListsSegment, kListOfListsOffset - 2), kFirstMcb);

  // DOS's own block, COMMAND.COM and its environment.
  WriteMcb(kFirstMcb, Mcb{kMcbMiddle, 0x0008, kCommandMcb - kFirstMcb - 1});
  SetMcbName(kFirstMcb, "SC");
  WriteMcb(kCommandMcb, Mcb{kMcbMiddle, kCommandMcb + 1, kCommandEnvMcb - kCommandMcb - 1});
  SetMcbName(kCommandMcb, "COMMAND");
  // COMMAND.COM is entered as its own parent.
  WritePsp(kCommandMcb + 1, kCommandEnvMcb - kCommandMcb - 1, kCommandMcb + 1, kCommandEnvMcb + 1);
  WriteMcb(kCommandEnvMcb, Mcb{kMcbMiddle, kCommandMcb + 1, kDoorEnvMcb - kCommandEnvMcb - 1});
  // The written zero ends the entry, and the literal's own zero makes the empty entry that ends
  // the block; sizeof counts both.
  static const char kCommandEnv[] = "COMSPEC=C:\\COMMAND.COM\0";
  std::memcpy(MemoryAt(Linear(kCommandEnvMcb + 1, 0), sizeof kCommandEnv), kCommandEnv,
              sizeof kCommandEnv);

  // The door: its environment, then its block.
  const std::string env = EnvironmentBytes();
  const auto envParagraphs = static_cast<uint16_t>((env.size() + 15) / 16);
  // The 2 covers the environment's MCB and the door's. With 3 paragraphs of environment they lie
  // at 0x2E1 to 0x2E3, the door's MCB is at 0x2E4 and its PSP at 0x2E5.
  doorPsp = static_cast<uint16_t>(kDoorEnvMcb + envParagraphs + 2);
  const uint16_t doorMcb = doorPsp - 1;
  // Kept in 32 bits so that an oversized layout fails the check below and does not wrap round to a
  // small segment.
  const uint32_t doorEnd = static_cast<uint32_t>(doorPsp) + layout.doorParagraphs;
  if (doorEnd > kConventionalEnd || layout.doorParagraphs < layout.codeParagraphs + 0x100)
    std::abort();  // a layout that cannot be
  WriteMcb(kDoorEnvMcb, Mcb{kMcbMiddle, doorPsp, envParagraphs});
  std::memcpy(MemoryAt(Linear(kDoorEnvMcb + 1, 0), env.size()), env.data(), env.size());
  WriteMcb(doorMcb, Mcb{doorEnd == kConventionalEnd ? kMcbLast : kMcbMiddle, doorPsp,
                        layout.doorParagraphs});
  SetMcbName(doorMcb, "ZARNAD");
  // What the door leaves of conventional memory becomes one free block, less a paragraph for its
  // MCB; it then ends the chain in the door's place.
  if (doorEnd < kConventionalEnd)
    WriteMcb(static_cast<uint16_t>(doorEnd),
             Mcb{kMcbLast, 0, static_cast<uint16_t>(kConventionalEnd - doorEnd - 1)});
  // Starts after the PSP's 0x100 bytes. It must run before the handlers' IRETs are written, since
  // they lie inside this image.
  FillImage(Linear(doorPsp, 0x100), Linear(static_cast<uint16_t>(doorEnd), 0));
  WritePsp(doorPsp, layout.doorParagraphs, kCommandMcb + 1, kDoorEnvMcb + 1);
  currentPsp = doorPsp;
  // Must follow WritePsp, which marks all handles unused and would wipe out the five standard
  // ones.
  StartFileTable(doorPsp);

  // The run time's handlers.
  for (size_t i = 0; i < sizeof kRuntimeVectors; ++i)
    *MemoryAt(Linear(DoorCodeSegment(), static_cast<uint16_t>(kRuntimeHandlers + 4 * i))) = 0xCF;
  // After a restart the flag may still be set from before, and TakeRuntimeVectors would then skip
  // the new vector table.
  runtimeVectorsTaken = false;
  TakeRuntimeVectors();

  InstallEms(layout.emsKb, layout.emsVersion);
  InstallXms(layout.xmsKb);
}

uint8_t* MemoryAt(uint32_t linear, size_t length) {
  EnsureStarted();
  // Comparing against the room left, not against linear + length, avoids overflow with a huge
  // length. The buffer is never resized, so returned pointers stay valid, though a restart
  // rewrites what they point to.
  if (linear > kMegabyte || length > kMegabyte - linear) std::abort();
  return Bytes().data() + linear;
}

uint16_t PeekWord(uint32_t linear) {
  const uint8_t* p = MemoryAt(linear, 2);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PokeWord(uint32_t linear, uint16_t value) {
  uint8_t* p = MemoryAt(linear, 2);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t PeekDword(uint32_t linear) {
  return PeekWord(linear) | static_cast<uint32_t>(PeekWord(linear + 2)) << 16;
}

void PokeDword(uint32_t linear, uint32_t value) {
  PokeWord(linear, static_cast<uint16_t>(value));
  PokeWord(linear + 2, static_cast<uint16_t>(value >> 16));
}

uint16_t DoorPsp() {
  EnsureStarted();
  return doorPsp;
}

uint16_t DoorCodeSegment() {
  return DoorPsp() + layout.codeParagraphs;
}

uint16_t DoorStackSegment() {
  // 0x80 paragraphs are 0x800 bytes, so the stack segment begins at the return address's offset in
  // the code segment.
  return DoorCodeSegment() + 0x80;
}

uint16_t DoorStackPointer() {
  return 0x3FFE;
}

uint32_t DoorReturnAddress() {
  return FarPointer(DoorCodeSegment(), kReturnOffset);
}

uint16_t CurrentPsp() {
  EnsureStarted();
  return currentPsp;
}

// The current PSP owns what AllocateMemory hands out, and its handle table serves the handle
// requests.
void SetCurrentPsp(uint16_t psp) {
  EnsureStarted();
  currentPsp = psp;
}

void WritePsp(uint16_t psp, uint16_t paragraphs, uint16_t parent, uint16_t environment) {
  uint8_t* p = MemoryAt(Linear(psp, 0), 0x100);
  std::memset(p, 0, 0x100);
  p[0] = 0xCD;  // INT 20h
  p[1] = 0x20;
  // The first segment after the program's block.
  PokeWord(Linear(psp, 0x02), static_cast<uint16_t>(psp + paragraphs));
  PokeWord(Linear(psp, 0x16), parent);
  std::memset(p + kPspHandleTable, kHandleUnused, 20);
  PokeWord(Linear(psp, kPspEnvironment), environment);
  PokeWord(Linear(psp, kPspHandleCount), 20);
  // The table starts out inside the PSP itself, but later users go through this pointer and the
  // count.
  PokeDword(Linear(psp, kPspHandlePointer), FarPointer(psp, kPspHandleTable));
  PokeDword(Linear(psp, 0x38), 0xFFFFFFFF);
  Version v = DosVersion();
  p[0x40] = v.major;
  p[0x41] = v.minor;
  p[0x50] = 0xCD;  // INT 21h, RETF
  p[0x51] = 0x21;
  p[0x52] = 0xCB;
  // Blank 8 + 3 character names in the two default FCBs.
  std::memset(p + 0x5D, ' ', 11);
  std::memset(p + 0x6D, ' ', 11);
  // An empty command tail: the length byte stays 0 from the clearing above, and a carriage return
  // follows it.
  p[kPspCommandTail + 1] = 0x0D;
}

// Vectors are four bytes each from linear address 0, so number 0x24 is at 0x90.
uint32_t GetVector(uint8_t number) {
  return PeekDword(static_cast<uint32_t>(number) * 4);
}

void SetVector(uint8_t number, uint32_t farPointer) {
  PokeDword(static_cast<uint32_t>(number) * 4, farPointer);
}

// Counterpart of TakeRuntimeVectors; without a preceding take it changes nothing, so stale values
// are not put back.
void GiveBackRuntimeVectors() {
  if (!runtimeVectorsTaken) return;
  for (size_t i = 0; i < sizeof kRuntimeVectors; ++i)
    SetVector(kRuntimeVectors[i], savedRuntimeVectors[i]);
  runtimeVectorsTaken = false;
}

void TakeRuntimeVectors() {
  // A second take would save the run time's own handlers over the vectors that are to be restored.
  if (runtimeVectorsTaken) return;
  for (size_t i = 0; i < sizeof kRuntimeVectors; ++i) {
    savedRuntimeVectors[i] = GetVector(kRuntimeVectors[i]);
    SetVector(kRuntimeVectors[i],
              FarPointer(DoorCodeSegment(), static_cast<uint16_t>(kRuntimeHandlers + 4 * i)));
  }
  runtimeVectorsTaken = true;
}

bool RuntimeVectorsTaken() {
  EnsureStarted();
  return runtimeVectorsTaken;
}

Mcb ReadMcb(uint16_t segment) {
  const uint32_t at = Linear(segment, 0);
  return Mcb{*MemoryAt(at), PeekWord(at + 1), PeekWord(at + 3)};
}

void WriteMcb(uint16_t segment, const Mcb& mcb) {
  const uint32_t at = Linear(segment, 0);
  *MemoryAt(at) = mcb.type;
  PokeWord(at + 1, mcb.owner);
  PokeWord(at + 3, mcb.size);
}

bool NextMcb(uint16_t segment, const Mcb& mcb, uint16_t* next) {
  // Computed in 32 bits, so a damaged size cannot wrap round to a low segment and send the walk in
  // circles.
  const uint32_t after = static_cast<uint32_t>(segment) + mcb.size + 1;
  if (mcb.type != kMcbMiddle || after >= kConventionalEnd) return false;
  *next = static_cast<uint16_t>(after);
  return true;
}

uint32_t ListOfLists() {
  EnsureStarted();
  return FarPointer(kListOfListsSegment, kListOfListsOffset);
}

// Read from the modelled memory each time, so a program that changes this word changes where the
// chain begins.
uint16_t FirstMcb() {
  return PeekWord(LinearOf(ListOfLists()) - 2);
}

// Takes the first free block that is large enough. Free neighbours are joined during the walk
// because FreeMemory does not join them. *largest is meant for the failure case, where it has the
// size of the largest free block after joining.
int AllocateMemory(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) {
  *largest = 0;
  for (uint16_t at = FirstMcb();;) {
    Mcb mcb = ReadMcb(at);
    if (!ValidType(mcb.type)) return kErrArenaTrashed;
    if (mcb.owner == 0) {
      MergeFollowingFree(at, &mcb);
      if (mcb.size >= paragraphs) {
        mcb.owner = currentPsp;
        Split(at, &mcb, paragraphs);
        *segment = at + 1;
        return kOk;
      }
      *largest = std::max(*largest, mcb.size);
    }
    // Reaching the last block means that memory is short; a chain that breaks off before it is
    // reported as trashed.
    if (mcb.type == kMcbLast) return kErrInsufficientMemory;
    if (!NextMcb(at, mcb, &at)) return kErrArenaTrashed;
  }
}

// Takes the segment of the block, whose MCB is one paragraph lower. Only the owner is cleared;
// joining waits for the next allocation or resize that passes here.
int FreeMemory(uint16_t segment) {
  Mcb mcb = ReadMcb(segment - 1);
  if (!ValidType(mcb.type)) return kErrInvalidBlock;
  mcb.owner = 0;
  WriteMcb(segment - 1, mcb);
  return kOk;
}

int ResizeMemory(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  const uint16_t at = segment - 1;
  Mcb mcb = ReadMcb(at);
  if (!ValidType(mcb.type)) return kErrInvalidBlock;
  if (paragraphs > mcb.size) {
    // What the block could reach by joining the free blocks after it.
    uint32_t reach = mcb.size;
    // Only measures, so a request that cannot be met leaves the chain unchanged. Each free block
    // adds its size and the paragraph of its MCB.
    for (Mcb last = mcb; last.type == kMcbMiddle;) {
      Mcb next = ReadMcb(static_cast<uint16_t>(at + reach + 1));
      if (!ValidType(next.type) || next.owner != 0) break;
      reach += next.size + 1u;
      last = next;
    }
    if (reach < paragraphs) {
      *largest = static_cast<uint16_t>(reach);
      return kErrInsufficientMemory;
    }
    const uint16_t owner = mcb.owner;
    mcb.owner = 0;
    MergeFollowingFree(at, &mcb);
    // The owner has to be back before Split writes the MCB to memory, or the block would be left
    // marked free.
    mcb.owner = owner;
  }
  // Shrinking comes straight here, and growing gives back what the joined blocks have too much; in
  // both cases the rest becomes a free block.
  Split(at, &mcb, paragraphs);
  return kOk;
}

// Pairs each MCB with its own segment, not the block's. An invalid MCB ends the list without an
// error, so a damaged chain comes back shortened.
std::vector<std::pair<uint16_t, Mcb>> McbChain() {
  std::vector<std::pair<uint16_t, Mcb>> chain;
  for (uint16_t at = FirstMcb();;) {
    Mcb mcb = ReadMcb(at);
    if (!ValidType(mcb.type)) break;
    chain.emplace_back(at, mcb);
    if (!NextMcb(at, mcb, &at)) break;
  }
  return chain;
}

}  // namespace dos
