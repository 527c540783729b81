// The swapping executor: runs another program while the door keeps its place in memory.
// Unless enough memory is free already, the door's memory above a small resident area is
// written to expanded memory, extended memory or a swap file, given to the child, and read
// back when the child ends (the resident area and the run of the child are in resident.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launch/resolve.h"

namespace launch {

// Request flags.
constexpr uint16_t kSwapToEms = 0x0001;
constexpr uint16_t kSwapToXms = 0x0002;
constexpr uint16_t kSwapToFile = 0x0004;
constexpr uint16_t kTryXmsFirst = 0x0010;
constexpr uint16_t kHideSwapFile = 0x0040;
constexpr uint16_t kCreateUniqueFile = 0x0080;  // set by the launcher (DOS 3.0 or later)
constexpr uint16_t kSkipPreallocation = 0x0100;
constexpr uint16_t kSkipPreallocOnNetwork = 0x0200;
constexpr uint16_t kKeepEnvironment = 0x4000;  // set by the launcher in swap mode

// Result words besides the child's termination word and those of ComposeCommand.
constexpr uint16_t kResultNoMedium = 0x0101;
constexpr uint16_t kResultCodeInResidentArea = 0x0102;
constexpr uint16_t kResultExecFailed = 0x0300;  // + the DOS error
constexpr uint16_t kResultNoPreparedMedium = 0x0500;
constexpr uint16_t kResultChainEnded = 0x0501;
constexpr uint16_t kResultSwapFailed = 0x0502;
constexpr uint16_t kResultRedirectFailed = 0x0600;  // + the DOS error (0600h: parsing)

// The medium byte.
constexpr uint8_t kMediumNone = 0x00;  // no-swap mode
constexpr uint8_t kMediumEms = 0x01;
constexpr uint8_t kMediumXms = 0x02;
constexpr uint8_t kMediumFile = 0x04;
constexpr uint8_t kMediumCodeInside = 0xFE;
constexpr uint8_t kMediumChain = 0xFF;  // chain mode, or no medium could be opened

// What stays of the door while the child runs: its PSP and the next 1152 bytes.
constexpr uint16_t kResidentParagraphs = 88;
// The door's own block is saved from here on: its MCB and the resident area skipped.
constexpr uint16_t kOwnDataOffset = 0x0590;

struct SwapControl {
  uint32_t xmsEntry = 0;
  uint16_t firstBlock = 0;  // where freeing and re-creating blocks starts
  uint16_t ownMcb = 0;
  uint16_t envMcb = 0;
  uint16_t keepMcb = 0;  // left untouched (the environment the child inherits), or 0
  uint16_t emsFrame = 0;
  uint16_t swapHandle = 0xFFFF;  // EMS handle, XMS handle or file handle (FFFFh: closed)
  uint16_t extraBlocks = 0;
  uint8_t medium = kMediumChain;
  std::string swapFileName;  // at most 80 characters
};
constexpr size_t kSwapControlSize = 100;
void StoreSwapControl(const SwapControl& control, uint8_t* bytes);
SwapControl LoadSwapControl(const uint8_t* bytes);

// One swapped block; the records of the extra blocks travel in the swap stream.
struct BlockRecord {
  uint16_t mcbSeg = 0;
  uint16_t size = 0;
  uint16_t dataOffset = 0;  // kOwnDataOffset for the door's own block, 0 for an extra one
  uint16_t dataParas = 0;   // size - 88, or size + 1 (its MCB with it)
  uint16_t following = 0;   // blocks after this one in the swap
};
constexpr size_t kBlockRecordSize = 16;
void StoreBlockRecord(const BlockRecord& record, uint8_t* bytes);
BlockRecord LoadBlockRecord(const uint8_t* bytes);

// The control data of the current launch (swapControl in state.h) is built in the door's
// data.

// Runs program with params. flags 0 chains to it (the door ends with the child's exit
// code); a child that needs less than the largest free block runs without swapping;
// otherwise the door swaps to a medium that flags allow. The result is the child's
// termination word (type in the high byte, exit code in the low byte) or one of the
// result words above.
uint16_t ExecSwap(std::string program, std::string params, uint16_t flags, uint16_t needed);

// Fills swapControl for swap mode and opens the first medium that flags allow: 1, 2 or 4;
// -1 when none opens; -2 when the launcher's code lies inside the resident area.
int PrepareSwap(uint16_t flags, const std::string& swapFileName);

enum class LaunchMode { kChain, kNoSwap, kSwap };

// Saves the resident area's own bytes, writes the swap (swap mode: 0500h without a prepared
// medium, 0501h when the chain ends before the extra blocks counted, 0502h when writing
// fails), then runs the child from the resident area.
uint16_t SwapOutAndRun(LaunchMode mode, const std::string& program, const std::string& params,
                       const Redirections& names);

// Gives the medium back: EMS pages released, XMS block freed, swap file closed and deleted.
void ReleaseMedium(const SwapControl& control);

// The launcher's start values (ResetLauncher, state.h) and its code in the door's image.
void InitLauncher();

}  // namespace launch
