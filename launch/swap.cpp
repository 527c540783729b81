#include "launch/swap.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "launch/resident.h"
#include "launch/state.h"
#include "launch/swap_stream.h"
#include "platform/dos/ems.h"
#include "platform/dos/handles.h"
#include "platform/dos/little_endian.h"
#include "platform/dos/memory.h"
#include "platform/dos/xms.h"

namespace launch {

namespace {

constexpr size_t kSwapFileNameMax = 80;  // and its terminating zero

constexpr WordAt<SwapControl> kSwapControlWords[] = {
    {4, &SwapControl::firstBlock},  {6, &SwapControl::ownMcb},    {8, &SwapControl::envMcb},
    {10, &SwapControl::keepMcb},    {12, &SwapControl::emsFrame}, {14, &SwapControl::swapHandle},
    {16, &SwapControl::extraBlocks}};
constexpr WordAt<BlockRecord> kBlockRecordWords[] = {{0, &BlockRecord::mcbSeg},
                                                     {2, &BlockRecord::size},
                                                     {4, &BlockRecord::dataOffset},
                                                     {6, &BlockRecord::dataParas},
                                                     {8, &BlockRecord::following}};

// A block of the door other than its own and the one kept: an extra block.
bool IsExtraBlock(uint16_t mcb, const dos::Mcb& m, uint16_t psp) {
  return m.owner == psp && mcb != state.swapControl.ownMcb && mcb != state.swapControl.keepMcb;
}

// ---- Writers ----
// Where the swap being written has got to in its medium.
struct SwapPosition {
  EmsWalk ems;
  uint32_t xmsOffset = 0;
};

uint16_t SwapOutEms(SwapPosition& at, const BlockRecord& current, const uint8_t* nextRecord) {
  const uint32_t from = dos::Linear(current.mcbSeg, current.dataOffset);
  if (!at.ems.Put(dos::MemoryAt(from, current.dataParas * 16u), current.dataParas) ||
      (nextRecord && !at.ems.Put(nextRecord, 1))) {
    ReleaseMedium(state.swapControl);
    return kResultSwapFailed;
  }
  return 0;
}

bool XmsMove(SwapPosition& at, uint32_t length, uint16_t sourceHandle, uint32_t sourceOffset) {
  uint8_t move[dos::kXmsMoveSize];
  dos::StoreDword(move, length);
  dos::StoreWord(move + 4, sourceHandle);
  dos::StoreDword(move + 6, sourceOffset);
  dos::StoreWord(move + 10, state.swapControl.swapHandle);
  dos::StoreDword(move + 12, at.xmsOffset);
  uint8_t error = 0;
  if (!dos::Xms().Move(move, &error)) return false;
  at.xmsOffset += length;
  return true;
}

uint16_t SwapOutXms(SwapPosition& at, const BlockRecord& current, const uint8_t* nextRecord) {
  bool ok =
      XmsMove(at, current.dataParas * 16u, 0, dos::FarPointer(current.mcbSeg, current.dataOffset));
  if (ok && nextRecord) {
    // A move reads conventional memory: the record goes through its place in the resident
    // area, whose own bytes are saved already.
    const uint16_t psp = dos::DoorPsp();
    std::memcpy(dos::MemoryAt(dos::Linear(psp, kAreaRecord), kBlockRecordSize), nextRecord,
                kBlockRecordSize);
    ok = XmsMove(at, kBlockRecordSize, 0, dos::FarPointer(psp, kAreaRecord));
  }
  if (!ok) {
    ReleaseMedium(state.swapControl);
    return kResultSwapFailed;
  }
  return 0;
}

bool FileWrite(const uint8_t* source, size_t bytes) {
  size_t done = 0;
  return dos::WriteHandle(state.swapControl.swapHandle, source, bytes, &done) == dos::kOk &&
         done == bytes;
}

uint16_t SwapOutFile(const BlockRecord& current, const uint8_t* nextRecord) {
  uint32_t from = dos::Linear(current.mcbSeg, current.dataOffset);
  uint32_t left = current.dataParas;
  bool ok = true;
  while (ok && left > 0) {
    const uint32_t piece = FilePieceParagraphs(left);
    ok = FileWrite(dos::MemoryAt(from, piece * 16), piece * 16);
    from += piece * 16;
    left -= piece;
  }
  if (ok && nextRecord) ok = FileWrite(nextRecord, kBlockRecordSize);
  if (!ok) {
    ReleaseMedium(state.swapControl);
    return kResultSwapFailed;
  }
  return 0;
}

uint16_t WriteBlock(SwapPosition& at, const BlockRecord& current, const uint8_t* nextRecord) {
  switch (state.swapControl.medium) {
    case kMediumEms:
      return SwapOutEms(at, current, nextRecord);
    case kMediumXms:
      return SwapOutXms(at, current, nextRecord);
    default:
      return SwapOutFile(current, nextRecord);
  }
}

// ---- Media ----
bool OpenEms(uint32_t amount) {
  const uint32_t vector = dos::GetVector(0x67);
  if (std::memcmp(dos::MemoryAt(dos::Linear(static_cast<uint16_t>(vector >> 16), 0x0A), 8),
                  "EMMXXXX0", 8) != 0)
    return false;
  dos::ExpandedMemory& ems = dos::Ems();
  uint8_t version = 0;
  uint16_t frame = 0, handle = 0;
  if (ems.Status() != dos::kEmsOk || ems.Version(&version) != dos::kEmsOk || version < 0x30 ||
      ems.PageFrame(&frame) != dos::kEmsOk)
    return false;
  if (ems.Allocate(static_cast<uint16_t>((amount + 1023) / 1024), &handle) != dos::kEmsOk)
    return false;
  state.swapControl.emsFrame = frame;
  state.swapControl.swapHandle = handle;
  return true;
}

bool OpenXms(uint32_t amount) {
  dos::ExtendedMemory& xms = dos::Xms();
  if (xms.InstallationCheck() != dos::kXmsInstalled) return false;
  state.swapControl.xmsEntry = xms.Entry();
  uint16_t handle = 0;
  uint8_t error = 0;
  if (!xms.Allocate(static_cast<uint16_t>((amount + 63) / 64), &handle, &error)) return false;
  state.swapControl.swapHandle = handle;
  return true;
}

bool OpenFile(uint16_t flags, const std::string& name, uint32_t amount) {
  const uint8_t attributes = (flags & kHideSwapFile) ? dos::kAttrHidden : 0;
  dos::FileHandle handle = 0;
  std::string used = name;
  int error = (flags & kCreateUniqueFile)
                  ? dos::CreateUniqueHandle(name, attributes, &handle, &used)
                  : dos::CreateHandle(name, attributes, &handle);
  if (error) return false;
  state.swapControl.swapHandle = handle;
  state.swapControl.swapFileName = used;
  dos::RemoveAtExit(used);
  // A name that would not fit the control data could not be opened again to read back.
  bool ok = used.size() <= kSwapFileNameMax;
  uint16_t info = 0;
  const bool skip =
      (flags & kSkipPreallocation) ||
      ((flags & kSkipPreallocOnNetwork) && dos::HandleDeviceInfo(handle, &info) == dos::kOk &&
       (info & dos::kDeviceInfoRemote));
  if (ok && !skip) {
    // The whole size is reserved now, so that a full disk shows before anything is given up.
    const uint8_t byte = 0;
    size_t done = 0;
    ok = dos::SeekHandle(handle, static_cast<int64_t>(amount) * 16 - 1, 0, nullptr) == dos::kOk &&
         dos::WriteHandle(handle, &byte, 1, &done) == dos::kOk && done == 1 &&
         dos::SeekHandle(handle, 0, 0, nullptr) == dos::kOk;
  }
  if (!ok) {
    dos::CloseHandle(handle);
    dos::Delete(used);
    dos::RemoveAtExit("");
    state.swapControl.swapHandle = 0xFFFF;
    state.swapControl.swapFileName.clear();
  }
  return ok;
}

// The door's own block and, in MCB-chain order, each extra block with its record before
// it, written by the medium's writer.
uint16_t WriteSwap() {
  const uint16_t psp = dos::DoorPsp();
  SwapPosition at{EmsWalk(state.swapControl.swapHandle, state.swapControl.emsFrame)};
  const uint16_t ownSize = dos::ReadMcb(state.swapControl.ownMcb).size;
  BlockRecord current{state.swapControl.ownMcb, ownSize, kOwnDataOffset,
                      static_cast<uint16_t>(ownSize - kResidentParagraphs),
                      state.swapControl.extraBlocks};
  uint16_t searchFrom = state.swapControl.firstBlock;
  for (;;) {
    BlockRecord next;
    uint8_t nextBytes[kBlockRecordSize];
    const bool more = current.following > 0;
    if (more) {
      uint16_t at = searchFrom;
      dos::Mcb m = dos::ReadMcb(at);
      while (!IsExtraBlock(at, m, psp)) {
        if (!dos::NextMcb(at, m, &at)) {
          ReleaseMedium(state.swapControl);
          return kResultChainEnded;
        }
        m = dos::ReadMcb(at);
      }
      next = BlockRecord{at, m.size, 0, static_cast<uint16_t>(m.size + 1),
                         static_cast<uint16_t>(current.following - 1)};
      StoreBlockRecord(next, nextBytes);
      searchFrom = static_cast<uint16_t>(at + m.size + 1);
    }
    if (uint16_t r = WriteBlock(at, current, more ? nextBytes : nullptr)) return r;
    if (!more) break;
    current = next;
  }
  if (state.swapControl.medium == kMediumFile) {
    const int error = dos::CloseHandle(state.swapControl.swapHandle);
    state.swapControl.swapHandle = 0xFFFF;
    if (error) {
      ReleaseMedium(state.swapControl);
      return kResultSwapFailed;
    }
  } else if (state.swapControl.medium == kMediumEms) {
    dos::Ems().Map(0, dos::kEmsUnmap, state.swapControl.swapHandle);
  }
  return 0;
}

// The control data for the modes that open no medium.
void ControlWithoutMedium(LaunchMode mode) {
  const uint16_t psp = dos::DoorPsp();
  state.swapControl = SwapControl{};
  state.swapControl.ownMcb = psp - 1;
  state.swapControl.envMcb = dos::PeekWord(dos::Linear(psp, dos::kPspEnvironment)) - 1;
  if (mode == LaunchMode::kChain) {
    // Everything of the door but its resident area and the environment the child inherits.
    state.swapControl.firstBlock = dos::FirstMcb();
    state.swapControl.keepMcb = state.swapControl.envMcb;
    state.swapControl.medium = kMediumChain;
  } else {
    state.swapControl.medium = kMediumNone;
  }
}

}  // namespace

void StoreSwapControl(const SwapControl& c, uint8_t* b) {
  std::memset(b, 0, kSwapControlSize);
  dos::StoreDword(b, c.xmsEntry);
  StoreWords(c, kSwapControlWords, b);
  b[18] = c.medium;
  std::memcpy(b + 19, c.swapFileName.data(), std::min(c.swapFileName.size(), kSwapFileNameMax));
}

SwapControl LoadSwapControl(const uint8_t* b) {
  SwapControl c;
  c.xmsEntry = dos::LoadDword(b);
  LoadWords(b, kSwapControlWords, &c);
  c.medium = b[18];
  const char* name = reinterpret_cast<const char*>(b + 19);
  c.swapFileName.assign(name, strnlen(name, kSwapFileNameMax));
  return c;
}

void StoreBlockRecord(const BlockRecord& r, uint8_t* b) {
  std::memset(b, 0, kBlockRecordSize);
  StoreWords(r, kBlockRecordWords, b);
}

BlockRecord LoadBlockRecord(const uint8_t* b) {
  BlockRecord r;
  LoadWords(b, kBlockRecordWords, &r);
  return r;
}

uint16_t SwapOutAndRun(LaunchMode mode, const std::string& program, const std::string& params,
                       const Redirections& names) {
  std::array<uint8_t, kAreaSavedBytes> savedArea;
  std::memcpy(savedArea.data(),
              dos::MemoryAt(dos::Linear(dos::DoorPsp(), kAreaSavedFrom), kAreaSavedBytes),
              kAreaSavedBytes);
  if (mode == LaunchMode::kSwap) {
    if (state.swapControl.medium != kMediumEms && state.swapControl.medium != kMediumXms &&
        state.swapControl.medium != kMediumFile)
      return kResultNoPreparedMedium;
    if (uint16_t r = WriteSwap()) return r;
  }
  return RunFromResidentArea(mode, program, params, names, savedArea.data());
}

int PrepareSwap(uint16_t flags, const std::string& swapFileName) {
  const uint16_t psp = dos::DoorPsp();
  state.swapControl = SwapControl{};
  state.swapControl.ownMcb = psp - 1;
  state.swapControl.envMcb = dos::PeekWord(dos::Linear(psp, dos::kPspEnvironment)) - 1;
  state.swapControl.keepMcb = (flags & kKeepEnvironment) ? state.swapControl.envMcb : 0;
  if (dos::Linear(dos::DoorCodeSegment(), 0) <= dos::Linear(psp + kResidentParagraphs, 0)) {
    state.swapControl.medium = kMediumCodeInside;
    return -2;
  }

  uint16_t at = dos::FirstMcb();
  if (dos::ReadMcb(at).type != dos::kMcbMiddle) at = state.swapControl.ownMcb;
  uint32_t amount = dos::ReadMcb(state.swapControl.ownMcb).size - kResidentParagraphs;
  for (;;) {
    const dos::Mcb m = dos::ReadMcb(at);
    if (IsExtraBlock(at, m, psp)) {
      if (state.swapControl.extraBlocks++ == 0) state.swapControl.firstBlock = at;
      amount += m.size + 2u;  // its MCB and its record go with it
    }
    if (!dos::NextMcb(at, m, &at)) break;
  }

  const uint16_t order[] = {(flags & kTryXmsFirst) ? kSwapToXms : kSwapToEms,
                            (flags & kTryXmsFirst) ? kSwapToEms : kSwapToXms, kSwapToFile};
  for (uint16_t medium : order) {
    if (!(flags & medium)) continue;
    if (medium == kSwapToEms && OpenEms(amount)) {
      state.swapControl.medium = kMediumEms;
      return kMediumEms;
    }
    if (medium == kSwapToXms && OpenXms(amount)) {
      state.swapControl.medium = kMediumXms;
      return kMediumXms;
    }
    if (medium == kSwapToFile && OpenFile(flags, swapFileName, amount)) {
      state.swapControl.medium = kMediumFile;
      return kMediumFile;
    }
  }
  state.swapControl.medium = kMediumChain;
  return -1;
}

// Leaves the control data as it is, so a second call with the same data would release the handle
// again.
void ReleaseMedium(const SwapControl& control) {
  uint8_t error = 0;
  switch (control.medium) {
    case kMediumEms:
      dos::Ems().Release(control.swapHandle);
      break;
    case kMediumXms:
      dos::Xms().Free(control.swapHandle, &error);
      break;
    case kMediumFile:
      if (control.swapHandle != 0xFFFF) dos::CloseHandle(control.swapHandle);
      dos::Delete(control.swapFileName);
      dos::RemoveAtExit("");
      break;
    default:
      break;
  }
}

// With flags 0 the door is chained, without a medium. Otherwise it is swapped out only if the
// largest free block is not greater than needed, in paragraphs.
uint16_t ExecSwap(std::string program, std::string params, uint16_t flags, uint16_t needed) {
  InstallResidentCode();
  Redirections names;
  if (uint16_t r = ComposeCommand(&program, &params, &names)) return r;
  // The qualified name must fit the resident area's 82 bytes.
  if (program.size() > 81) return kResultNotFound - kSpecDirectoryTooLong;
  if (params.size() > kTailMax) params.resize(kTailMax);

  LaunchMode mode = LaunchMode::kSwap;
  std::string swapFileName;
  if (flags == 0) {
    mode = LaunchMode::kChain;
  } else {
    uint16_t segment = 0, largest = 0;
    dos::AllocateMemory(0xFFFF, &segment, &largest);  // refused: tells the largest block
    // An equal size still swaps, and FFFFh forces a swap, since no block can be larger.
    if (needed < largest) mode = LaunchMode::kNoSwap;
  }
  if (mode == LaunchMode::kSwap) {
    if (flags & kSwapToFile) {
      bool unique = false;
      if (!SwapFileName(&swapFileName, &unique)) {
        // Without a temporary directory the file drops out, but EMS and XMS are still tried if
        // asked for.
        flags &= ~kSwapToFile;
      } else if (unique) {
        flags |= kCreateUniqueFile;
      }
    }
    // Keeps the environment in memory, so PrepareSwap does not count it as an extra block.
    flags |= kKeepEnvironment;
    int prepared = PrepareSwap(flags, swapFileName);
    if (prepared == -1) return kResultNoMedium;
    if (prepared == -2) return kResultCodeInResidentArea;
  } else {
    ControlWithoutMedium(mode);
  }

  // TakeRuntimeVectors must follow whatever the result, so no return may come between the two.
  dos::GiveBackRuntimeVectors();
  uint16_t result = SwapOutAndRun(mode, program, params, names);
  dos::TakeRuntimeVectors();
  return result;
}

void InitLauncher() {
  ResetLauncher();
  InstallResidentCode();
}

}  // namespace launch
