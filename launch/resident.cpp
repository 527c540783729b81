#include "launch/resident.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "launch/state.h"
#include "launch/swap_stream.h"
#include "platform/dos/exec.h"
#include "platform/dos/handles.h"
#include "platform/dos/memory.h"
#include "platform/dos/version.h"
#include "platform/dos/xms.h"

namespace launch {
namespace {

// The code that goes into the resident area lies in the launcher's code segment: the
// resident code (ReallocBlock, an IRET, the entry point), then one read-back routine per
// medium and the bare far return of the no-swap mode. The host runs the routines; their
// images mark which one the area holds, and the entry point goes by that mark.
constexpr size_t kResidentCodeSize = 438;
// Both sizes have to fit the offsets below: 438 bytes end before 0x200, and 168 bytes end before
// the next step of 0x100, so no image overwrites its neighbour.
constexpr size_t kReadBackSize = 168;
constexpr uint16_t kCodeResident = 0x0000;
constexpr uint16_t kCodeReadBack = 0x0200;  // + 0x100 per routine, in the order below
// The values serve as index into kNames and as step in the code segment: kReadBackXms is 2, so its
// image lies at 0x200 + 2 * 0x100 = 0x400.
enum ReadBack { kReadBackNone, kReadBackEms, kReadBackXms, kReadBackFile, kReadBackCount };

std::array<uint8_t, kResidentCodeSize> ResidentCodeImage() {
  std::array<uint8_t, kResidentCodeSize> image;
  image.fill(0x90);
  std::memcpy(image.data(), "\xEB\x0EReallocBlock", 14);
  // RunFromResidentArea points interrupt vector 0 at this byte while the child runs, so its place
  // must stay in step with kAreaIret.
  image[kAreaIret - kAreaResidentCode] = 0xCF;
  std::memcpy(image.data() + kAreaIret + 1 - kAreaResidentCode, "\xEB\x0AResident", 10);
  return image;
}

std::array<uint8_t, kReadBackSize> ReadBackImage(ReadBack routine) {
  static const char* const kNames[] = {"", "SwapInEms", "SwapInXms", "SwapInFile"};
  std::array<uint8_t, kReadBackSize> image;
  image.fill(0x90);
  if (routine == kReadBackNone) {
    image[0] = 0xCB;  // RETF
    return image;
  }
  // The name is what tells the images apart: for SwapInXms n is 9, so byte 1 holds 9 and the name
  // fills bytes 2 to 10.
  const size_t n = std::strlen(kNames[routine]);
  image[0] = 0xEB;
  image[1] = static_cast<uint8_t>(n);
  std::memcpy(image.data() + 2, kNames[routine], n);
  return image;
}

uint8_t* Area(uint16_t psp, uint16_t offset, size_t length) {
  return dos::MemoryAt(dos::Linear(psp, offset), length);
}

// ---- Resident code: it works from the resident area alone ----
// The process ends, the swap medium given back first.
[[noreturn]] void FatalEnd(const SwapControl& control, uint8_t code) {
  ReleaseMedium(control);
  dos::EndProcess(code);
}

// Re-creates the block of the record at 2F3h at its old segment with its old size.
bool ReallocBlock(uint16_t psp, const SwapControl& control) {
  const BlockRecord record = LoadBlockRecord(Area(psp, kAreaRecord, kBlockRecordSize));
  const uint16_t target = record.mcbSeg;
  uint16_t at = dos::PeekWord(dos::Linear(psp, kAreaFirstBlock));
  for (;;) {
    dos::Mcb m = dos::ReadMcb(at);
    if (m.type != dos::kMcbMiddle && m.type != dos::kMcbLast) return false;
    // The walk only goes upwards, and it starts at the block restored last, so the records have to
    // come in rising order of segment.
    if (at > target) return false;
    if (at == target) {
      if (m.owner != 0) return false;
      break;
    }
    // A block is its MCB paragraph plus size paragraphs: at 0x2000 with size 0x0FFF the next MCB
    // is at 0x3000. The sum is kept in 32 bits so that it cannot wrap at the top of memory.
    const uint32_t next = static_cast<uint32_t>(at) + m.size + 1;
    if (target < next) {
      // The free block that spans the target is split there.
      if (m.owner != 0) return false;
      // With that block and a target of 0x2400, the upper part gets size 0xBFF and the lower one
      // 0x3FF. The upper part is written first because it inherits the old type, so a last block
      // stays last; the lower part then always has a follower and becomes a middle one.
      dos::WriteMcb(target, dos::Mcb{m.type, 0, static_cast<uint16_t>(next - target - 1)});
      m.type = dos::kMcbMiddle;
      m.size = static_cast<uint16_t>(target - at - 1);
      dos::WriteMcb(at, m);
      break;
    }
    if (!dos::NextMcb(at, m, &at)) return false;
  }
  dos::Mcb block = dos::ReadMcb(target);
  // Free neighbours are joined until the size is reached. Each join also gains the neighbour's MCB
  // paragraph: 0x100 and 0x200 make 0x301. A used block in the way, or the end of the chain, makes
  // the whole read-back fail.
  while (block.size < record.size) {
    if (block.type != dos::kMcbMiddle) return false;
    const dos::Mcb after = dos::ReadMcb(static_cast<uint16_t>(target + block.size + 1));
    if ((after.type != dos::kMcbMiddle && after.type != dos::kMcbLast) || after.owner != 0)
      return false;
    block.size = static_cast<uint16_t>(block.size + after.size + 1);
    block.type = after.type;
  }
  // The surplus becomes a free block of its own, less one paragraph for its MCB: cutting 0x301
  // down to 0x280 leaves 0x80 at target + 0x281. A surplus of one paragraph gives a free block of
  // size 0.
  if (block.size > record.size) {
    dos::WriteMcb(static_cast<uint16_t>(target + record.size + 1),
                  dos::Mcb{block.type, 0, static_cast<uint16_t>(block.size - record.size - 1)});
    block.type = dos::kMcbMiddle;
    block.size = record.size;
  }
  dos::WriteMcb(target, block);
  dos::PokeWord(dos::Linear(psp, kAreaFirstBlock), target);
  // ResidentEntry cleared the PSP's environment word when it freed this block. The word takes the
  // segment of the data, one above the MCB.
  if (target == control.envMcb)
    dos::PokeWord(dos::Linear(psp, dos::kPspEnvironment), static_cast<uint16_t>(target + 1));
  return true;
}

// The medium's reading, one call per piece of the swap stream.
class StreamReader {
 public:
  virtual ~StreamReader() = default;
  // The destination comes in two forms: a host pointer for the readers that copy, and a far
  // pointer for the XMS move structure. Each reader keeps its own position, so the calls must
  // follow the order of the stream.
  virtual bool Read(uint8_t* destination, uint32_t destinationFar, uint32_t bytes) = 0;
};

// Reads the swap stream back in the order it was written: the door's own block, then for
// each extra block its record, ReallocBlock, and its data.
bool ReadStream(uint16_t psp, const SwapControl& control, StreamReader& reader) {
  // The search for the blocks starts where an MCB is sure to be: the child's blocks may
  // have been joined over the first extra block's old MCB.
  dos::PokeWord(dos::Linear(psp, kAreaFirstBlock), dos::FirstMcb());
  BlockRecord record = LoadBlockRecord(Area(psp, kAreaRecord, kBlockRecordSize));
  for (;;) {
    const uint32_t bytes = record.dataParas * 16u;
    if (!reader.Read(dos::MemoryAt(dos::Linear(record.mcbSeg, record.dataOffset), bytes),
                     dos::FarPointer(record.mcbSeg, record.dataOffset), bytes))
      return false;
    // A record with nothing following ends the stream. Otherwise the next record is read over this
    // one in the area, which is where ReallocBlock looks for it.
    if (record.following == 0) return true;
    if (!reader.Read(Area(psp, kAreaRecord, kBlockRecordSize), dos::FarPointer(psp, kAreaRecord),
                     kBlockRecordSize))
      return false;
    if (!ReallocBlock(psp, control)) return false;
    record = LoadBlockRecord(Area(psp, kAreaRecord, kBlockRecordSize));
  }
}

class EmsReader final : public StreamReader {
 public:
  explicit EmsReader(const SwapControl& control) : pages_(control.swapHandle, control.emsFrame) {}
  bool Read(uint8_t* destination, uint32_t, uint32_t bytes) override {
    return pages_.Take(destination, bytes / 16);
  }

 private:
  EmsWalk pages_;
};

class XmsReader final : public StreamReader {
 public:
  XmsReader(uint16_t psp, const SwapControl& control) : psp_(psp), control_(control) {}
  bool Read(uint8_t*, uint32_t destinationFar, uint32_t bytes) override {
    // The move structure is the one in the resident area.
    uint8_t* move = Area(psp_, kAreaXmsMove, dos::kXmsMoveSize);
    dos::PokeDword(dos::Linear(psp_, kAreaXmsMove), bytes);
    dos::PokeWord(dos::Linear(psp_, kAreaXmsMove + 4), control_.swapHandle);
    dos::PokeDword(dos::Linear(psp_, kAreaXmsMove + 6), offset_);
    // Handle 0 tells the XMS driver that the address after it is a segment:offset pointer into
    // conventional memory.
    dos::PokeWord(dos::Linear(psp_, kAreaXmsMove + 10), 0);
    dos::PokeDword(dos::Linear(psp_, kAreaXmsMove + 12), destinationFar);
    uint8_t error = 0;
    if (!dos::Xms().Move(move, &error)) return false;
    // The stream position moves on only after a successful move, so that the next piece starts
    // where this one ended.
    offset_ += bytes;
    return true;
  }

 private:
  uint16_t psp_;
  const SwapControl& control_;
  uint32_t offset_ = 0;
};

class FileReader final : public StreamReader {
 public:
  explicit FileReader(dos::FileHandle handle) : handle_(handle) {}
  bool Read(uint8_t* destination, uint32_t, uint32_t bytes) override {
    for (uint32_t paragraphs = bytes / 16; paragraphs > 0;) {
      const uint32_t piece = FilePieceParagraphs(paragraphs);
      size_t done = 0;
      if (dos::ReadHandle(handle_, destination, piece * 16, &done) != dos::kOk ||
          done != piece * 16)
        return false;
      destination += piece * 16;
      paragraphs -= piece;
    }
    return true;
  }

 private:
  dos::FileHandle handle_;
};

void SwapInEms(uint16_t psp, const SwapControl& control) {
  EmsReader reader(control);
  // After a failed read the door's memory is only partly filled, so there is no caller to go back
  // to and the process ends here.
  if (!ReadStream(psp, control, reader)) FatalEnd(control, 255);
  ReleaseMedium(control);
}

void SwapInXms(uint16_t psp, const SwapControl& control) {
  XmsReader reader(psp, control);
  if (!ReadStream(psp, control, reader)) FatalEnd(control, 0);
  ReleaseMedium(control);
}

void SwapInFile(uint16_t psp, const SwapControl& control) {
  dos::FileHandle handle = 0;
  if (dos::OpenHandle(control.swapFileName, dos::Access::kRead, &handle) != dos::kOk)
    FatalEnd(control, 255);
  FileReader reader(handle);
  const bool ok = ReadStream(psp, control, reader);
  // The file is closed on both ways out, before ReleaseMedium or FatalEnd gives the medium back.
  dos::CloseHandle(handle);
  if (!ok) FatalEnd(control, 255);
  ReleaseMedium(control);
}

// The routine the area holds at 4D0h; kReadBackCount when it is none of them.
ReadBack ReadBackInArea(uint16_t psp) {
  const uint8_t* code = Area(psp, kAreaReadBack, kReadBackSize);
  for (int r = kReadBackNone; r < kReadBackCount; ++r) {
    const auto image = ReadBackImage(static_cast<ReadBack>(r));
    // The whole image has to match. If the child has written over the area, no routine is found
    // and ResidentEntry ends the process.
    if (std::memcmp(code, image.data(), kReadBackSize) == 0) return static_cast<ReadBack>(r);
  }
  return kReadBackCount;
}

// The entry point at 406h: frees the door's memory, runs the child, and reads the door back
// (or ends the process).
void ResidentEntry(uint16_t psp) {
  const SwapControl control = LoadSwapControl(Area(psp, kAreaSwapControl, kSwapControlSize));
  // Three ways through: chaining frees the memory and ends with the child, swapping frees it and
  // reads it back, and kMediumNone keeps it and simply returns.
  const bool chain = control.medium == kMediumChain;
  const bool swap = !chain && control.medium != kMediumNone;
  if (chain || swap) {
    uint16_t largest = 0;
    dos::ResizeMemory(psp, kResidentParagraphs, &largest);
    for (uint16_t at = control.firstBlock; at != 0;) {
      const dos::Mcb m = dos::ReadMcb(at);
      if (m.type != dos::kMcbMiddle && m.type != dos::kMcbLast) break;
      // The door's own block was shrunk just above and keepMcb stays as it is; the walk frees the
      // other blocks that belong to this PSP. The step to the next MCB uses m as it was read
      // before the block was freed.
      if (m.owner == psp && at != control.ownMcb && at != control.keepMcb) {
        dos::FreeMemory(at + 1);
        if (at == control.envMcb) dos::PokeWord(dos::Linear(psp, dos::kPspEnvironment), 0);
      }
      if (!dos::NextMcb(at, m, &at)) break;
    }
  }

  const char* program = reinterpret_cast<const char*>(Area(psp, kAreaProgram, 82));
  const int error =
      dos::Exec(std::string_view(program, strnlen(program, 81)), dos::Linear(psp, kAreaExecBlock));
  // RunFromResidentArea reads these two words after the read-back, and bit 0 of the flags tells it
  // whether the first one is an error code.
  dos::PokeWord(dos::Linear(psp, kAreaExecAx), static_cast<uint16_t>(error));
  dos::PokeWord(dos::Linear(psp, kAreaExecFlags), error ? 0x0001 : 0x0000);  // carry

  // The duplicates of the old standard handles were hidden from the child. Their table entries
  // must be back before the loop can copy them over handles 0 to 2; 0xFFFF marks a handle that was
  // not redirected.
  std::memcpy(Area(psp, dos::kPspHandleTable + 5, 6), Area(psp, kAreaHandles5To10, 6), 6);
  for (uint16_t h = 0; h < 3; ++h) {
    const uint16_t saved = dos::PeekWord(dos::Linear(psp, kAreaSavedStandard + 2 * h));
    if (saved != 0xFFFF) dos::ForceDuplicateHandle(saved, h);
  }

  if (chain) dos::EndProcess(error ? 255 : static_cast<uint8_t>(dos::ChildReturnCode()));
  if (swap) {
    // The area still holds the door's own record here, as ReadStream has not yet read others over
    // it. The block must have its full size again before any data is read into it; when it cannot
    // grow, the door cannot come back.
    const BlockRecord own = LoadBlockRecord(Area(psp, kAreaRecord, kBlockRecordSize));
    uint16_t largest = 0;
    if (dos::ResizeMemory(psp, own.size, &largest) != dos::kOk) FatalEnd(control, 255);
  }
  switch (ReadBackInArea(psp)) {
    case kReadBackNone:
      return;
    case kReadBackEms:
      return SwapInEms(psp, control);
    case kReadBackXms:
      return SwapInXms(psp, control);
    case kReadBackFile:
      return SwapInFile(psp, control);
    default:
      FatalEnd(control, 255);  // the routine is not there: nothing can come back
  }
}

// The handle table, its size and pointer as they were before the launch.
void RestoreHandleTable(uint16_t psp) {
  std::memcpy(Area(psp, dos::kPspHandleTable, 20), Area(psp, kAreaHandleTable, 20), 20);
  std::memcpy(Area(psp, dos::kPspHandleCount, 6), Area(psp, kAreaHandleSize, 6), 6);
}

// What each of the three routines of this medium is.
ReadBack ReadBackOf(uint8_t medium) {
  switch (medium) {
    case kMediumEms:
      return kReadBackEms;
    case kMediumXms:
      return kReadBackXms;
    case kMediumFile:
      return kReadBackFile;
    default:
      return kReadBackNone;
  }
}

}  // namespace

void InstallResidentCode() {
  const uint16_t code = dos::DoorCodeSegment();
  const auto resident = ResidentCodeImage();
  std::memcpy(dos::MemoryAt(dos::Linear(code, kCodeResident), kResidentCodeSize), resident.data(),
              kResidentCodeSize);
  for (int r = kReadBackNone; r < kReadBackCount; ++r) {
    const auto image = ReadBackImage(static_cast<ReadBack>(r));
    std::memcpy(dos::MemoryAt(dos::Linear(code, static_cast<uint16_t>(kCodeReadBack + 0x100 * r)),
                              kReadBackSize),
                image.data(), kReadBackSize);
  }
}

// Points standard handle h at the named file and hands back a duplicate of the old handle in
// saved; an empty name changes nothing and leaves 0xFFFF there. Handle 0 opens the file for
// reading. For the others a leading '>' means append: ">LOG" opens LOG and goes to its end, or
// creates it when it cannot be opened. The result is a DOS error code, with saved still 0xFFFF on
// failure.
int RedirectHandle(uint16_t h, const std::string& name, uint16_t* saved) {
  *saved = 0xFFFF;
  if (name.empty()) return dos::kOk;
  dos::FileHandle file = 0;
  int error = dos::kOk;
  if (h == 0) {
    error = dos::OpenHandle(name, dos::Access::kRead, &file);
  } else if (name[0] == '>') {
    const std::string rest = name.substr(1);
    error = dos::OpenHandle(rest, dos::Access::kReadWrite, &file);
    if (error == dos::kOk) {
      error = dos::SeekHandle(file, 0, 2, nullptr);
      if (error) dos::CloseHandle(file);
    } else {
      error = dos::CreateHandle(rest, 0, &file);
    }
  } else {
    error = dos::CreateHandle(name, 0, &file);
  }
  if (error) return error;
  dos::FileHandle duplicate = 0;
  // The duplicate has to be made first, because ForceDuplicateHandle replaces what h stands for
  // and the old file could not be reached afterwards.
  error = dos::DuplicateHandle(h, &duplicate);
  if (error == dos::kOk) {
    error = dos::ForceDuplicateHandle(file, h);
    if (error) dos::CloseHandle(duplicate);
  }
  // Handle h refers to the file by itself now, so the handle it was opened with goes in either
  // case.
  dos::CloseHandle(file);
  if (error == dos::kOk) *saved = duplicate;
  return error;
}

namespace {

// The resident code, the medium's read-back routine, the control data and the door's own
// block record go into the area.
void CopyCodeAndControl(uint16_t psp) {
  const uint16_t code = dos::DoorCodeSegment();
  std::memcpy(
      Area(psp, kAreaReadBack, kReadBackSize),
      dos::MemoryAt(
          dos::Linear(code, static_cast<uint16_t>(kCodeReadBack +
                                                  0x100 * ReadBackOf(state.swapControl.medium))),
          kReadBackSize),
      kReadBackSize);
  std::memcpy(Area(psp, kAreaResidentCode, kResidentCodeSize),
              dos::MemoryAt(dos::Linear(code, kCodeResident), kResidentCodeSize),
              kResidentCodeSize);
  const uint16_t ownSize = dos::ReadMcb(psp - 1).size;
  const BlockRecord own{static_cast<uint16_t>(psp - 1), ownSize, kOwnDataOffset,
                        static_cast<uint16_t>(ownSize - kResidentParagraphs),
                        state.swapControl.extraBlocks};
  StoreSwapControl(state.swapControl, Area(psp, kAreaSwapControl, kSwapControlSize));
  StoreBlockRecord(own, Area(psp, kAreaRecord, kBlockRecordSize));
  dos::PokeWord(dos::Linear(psp, kAreaReallocOffset), kAreaResidentCode);
  dos::PokeWord(dos::Linear(psp, kAreaExecAx), 0);
  dos::PokeWord(dos::Linear(psp, kAreaExecFlags), 0);
}

// The handle table is saved and the PSP's own 20-entry table put in its place, with the
// door's files (5 and up) hidden from the child.
void HideDoorFiles(uint16_t psp) {
  std::memcpy(Area(psp, kAreaHandleTable, 20), Area(psp, dos::kPspHandleTable, 20), 20);
  std::memcpy(Area(psp, kAreaHandleSize, 6), Area(psp, dos::kPspHandleCount, 6), 6);
  dos::PokeWord(dos::Linear(psp, dos::kPspHandleCount), 20);
  const dos::Version version = dos::DosVersion();
  const uint32_t ownTable = dos::FarPointer(psp, dos::kPspHandleTable);
  const uint32_t table = dos::PeekDword(dos::Linear(psp, dos::kPspHandlePointer));
  if ((version.major > 3 || (version.major == 3 && version.minor >= 33)) && table != ownTable) {
    std::memmove(Area(psp, dos::kPspHandleTable, 5), dos::MemoryAt(dos::LinearOf(table), 5), 5);
    dos::PokeDword(dos::Linear(psp, dos::kPspHandlePointer), ownTable);
  }
  std::memset(Area(psp, dos::kPspHandleTable + 5, 15), dos::kHandleUnused, 15);
}

// Puts the redirection files on handles 0-2, their old handles kept as duplicates, which are
// then hidden from the child too. On a failure every handle is as it was and the DOS error
// is returned.
int RedirectStandardHandles(uint16_t psp, const Redirections& names) {
  std::memset(Area(psp, kAreaSavedStandard, 6), 0xFF, 6);
  const std::string* redirections[3] = {&names.input, &names.output, &names.error};
  for (uint16_t h = 0; h < 3; ++h) {
    uint16_t saved = 0xFFFF;
    if (const int error = RedirectHandle(h, *redirections[h], &saved)) {
      for (uint16_t done = 0; done < h; ++done) {
        const uint16_t duplicate = dos::PeekWord(dos::Linear(psp, kAreaSavedStandard + 2 * done));
        if (duplicate != 0xFFFF) dos::ForceDuplicateHandle(duplicate, done);
      }
      RestoreHandleTable(psp);
      return error;
    }
    dos::PokeWord(dos::Linear(psp, kAreaSavedStandard + 2 * h), saved);
  }
  std::memcpy(Area(psp, kAreaHandles5To10, 6), Area(psp, dos::kPspHandleTable + 5, 6), 6);
  std::memset(Area(psp, dos::kPspHandleTable + 5, 6), dos::kHandleUnused, 6);
  return dos::kOk;
}

// The exec parameter block, the two FCBs parsed from the parameters, the command tail and
// the program's name.
void BuildExecBlock(uint16_t psp, const std::string& program, const std::string& params) {
  const uint32_t block = dos::Linear(psp, kAreaExecBlock);
  dos::PokeWord(block + dos::kExecEnvironment, 0);
  dos::PokeDword(block + dos::kExecTail, dos::FarPointer(psp, kAreaTail));
  dos::PokeDword(block + dos::kExecFcb1, dos::FarPointer(psp, kAreaFcb1));
  dos::PokeDword(block + dos::kExecFcb2, dos::FarPointer(psp, kAreaFcb2));
  *Area(psp, 0x80, 1) = 0x00;
  *Area(psp, 0x81, 1) = 0x0D;
  std::memset(Area(psp, kAreaFcb1, 32), 0, 32);
  size_t position = 0;
  dos::ParseFcbName(params, &position, 1, dos::Linear(psp, kAreaFcb1));
  dos::ParseFcbName(params, &position, 1, dos::Linear(psp, kAreaFcb2));
  const size_t tail = std::min(params.size(), kTailMax);
  *Area(psp, kAreaTail, 1) = static_cast<uint8_t>(tail);
  std::memcpy(Area(psp, kAreaTail + 1, tail), params.data(), tail);
  *Area(psp, static_cast<uint16_t>(kAreaTail + 1 + tail), 1) = 0x0D;
  std::memset(Area(psp, kAreaProgram, 82), 0, 82);
  std::memcpy(Area(psp, kAreaProgram, 81), program.data(), std::min<size_t>(program.size(), 81));
}

// The door's stack, the division-error vector (pointed at the area's IRET meanwhile) and the
// return address on the resident stack: what the entry point needs to come back.
void PrepareReturn(uint16_t psp) {
  dos::PokeWord(dos::Linear(psp, kAreaDoorStack), dos::DoorStackSegment());
  dos::PokeWord(dos::Linear(psp, kAreaDoorStack + 2), dos::DoorStackPointer());
  dos::PokeDword(dos::Linear(psp, kAreaDivideVector), dos::GetVector(0));
  dos::SetVector(0, dos::FarPointer(psp, kAreaIret));
  dos::PokeDword(dos::Linear(psp, kAreaStackTop - 4), dos::DoorReturnAddress());
  dos::PokeWord(dos::Linear(psp, kAreaStackPointer), kAreaStackTop - 4);
}

}  // namespace

uint16_t RunFromResidentArea(LaunchMode mode, const std::string& program, const std::string& params,
                             const Redirections& names, const uint8_t* savedArea) {
  const uint16_t psp = dos::DoorPsp();
  CopyCodeAndControl(psp);
  HideDoorFiles(psp);
  if (const int error = RedirectStandardHandles(psp, names)) {
    std::memcpy(Area(psp, kAreaSavedFrom, kAreaSavedBytes), savedArea, kAreaSavedBytes);
    if (mode == LaunchMode::kSwap) ReleaseMedium(state.swapControl);
    return static_cast<uint16_t>(kResultRedirectFailed + (error & 0xFF));
  }
  BuildExecBlock(psp, program, params);
  PrepareReturn(psp);
  ResidentEntry(psp);

  // Back in the door.
  RestoreHandleTable(psp);
  dos::SetVector(0, dos::PeekDword(dos::Linear(psp, kAreaDivideVector)));
  const uint16_t execFlags = dos::PeekWord(dos::Linear(psp, kAreaExecFlags));
  const uint16_t execAx = dos::PeekWord(dos::Linear(psp, kAreaExecAx));
  std::memcpy(Area(psp, kAreaSavedFrom, kAreaSavedBytes), savedArea, kAreaSavedBytes);
  if (execFlags & 0x0001) return static_cast<uint16_t>(kResultExecFailed + (execAx & 0xFF));
  return dos::ChildReturnCode();
}

}  // namespace launch
