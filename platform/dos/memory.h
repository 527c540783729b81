// The first megabyte of the PC as the launcher sees it: the interrupt vector table, DOS's
// list of lists and memory control block (MCB) chain, the door's program segment prefix
// (PSP), environment block and program image, and the DOS memory requests on that chain.
// It is a model: the door's real code runs on the host, and the model's door block stands
// for its memory, byte for byte, so that swapping it out and back can be done and checked.
//
// Layout (segments): vectors at 0000h, DOS's data with the list of lists at 0070h, the EMS
// manager's device header at 0100h and the XMS driver's entry at 0110h (when present), the
// first MCB at 0120h (DOS's own block), COMMAND.COM's block and environment, then the
// door's environment and the door's block; conventional memory ends at A000h; the EMS page
// frame is at E000h; the BIOS at F000h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

constexpr uint32_t kMegabyte = 0x100000;
constexpr uint16_t kConventionalEnd = 0xA000;  // first segment above conventional memory

inline uint32_t Linear(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}
// A far pointer as DOS stores it: offset in the low word, segment in the high word.
inline uint32_t FarPointer(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) << 16 | offset;
}
inline uint32_t LinearOf(uint32_t farPointer) {
  return Linear(static_cast<uint16_t>(farPointer >> 16), static_cast<uint16_t>(farPointer));
}

// ---- The machine ------------------------------------------------------------------------
struct MachineLayout {
  uint16_t doorParagraphs = 37500;  // the door's block: 600 KB
  // The launcher's code in the door's program image, paragraphs above the PSP.
  uint16_t codeParagraphs = 0x0100;
  uint32_t emsKb = 0;  // 0: no EMS manager
  uint8_t emsVersion = 0x40;
  uint32_t xmsKb = 0;  // 0: no XMS driver
};
// ZARN_EMS and ZARN_XMS (kilobytes; unset or 0: none); the rest as above.
MachineLayout LayoutFromSettings();
// Builds the machine afresh: the door's environment block from the process environment,
// its block filled with its program image (a fixed pattern), the run time's vectors taken
// over. The first use of the model builds it from the settings.
void StartMachine(const MachineLayout& layout);

// A span of the first megabyte at a linear address; the span must lie inside it.
uint8_t* MemoryAt(uint32_t linear, size_t length = 1);
uint16_t PeekWord(uint32_t linear);
void PokeWord(uint32_t linear, uint16_t value);
uint32_t PeekDword(uint32_t linear);
void PokeDword(uint32_t linear, uint32_t value);

// ---- Processes --------------------------------------------------------------------------
uint16_t DoorPsp();
uint16_t DoorCodeSegment();  // where the launcher's code lies in the door's image
// The door's stack and the place its code continues at after a launch (model values).
uint16_t DoorStackSegment();
uint16_t DoorStackPointer();
uint32_t DoorReturnAddress();      // far pointer
uint16_t CurrentPsp();             // function 62h
void SetCurrentPsp(uint16_t psp);  // function 50h

// PSP fields used by the launcher and by exec.
constexpr uint16_t kPspHandleTable = 0x18;  // 20 bytes
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspHandleCount = 0x32;
constexpr uint16_t kPspHandlePointer = 0x34;
constexpr uint16_t kPspCommandTail = 0x80;
constexpr uint8_t kHandleUnused = 0xFF;
// Writes a PSP at segment: INT 20h, the top of memory, the parent, a handle table of 20
// closed entries, the environment, the DOS version and an empty command tail.
void WritePsp(uint16_t psp, uint16_t paragraphs, uint16_t parent, uint16_t environment);

// ---- Interrupt vectors (functions 35h and 25h) ------------------------------------------
uint32_t GetVector(uint8_t number);
void SetVector(uint8_t number, uint32_t farPointer);
// The vectors the door's run time took over at start-up (division error, Ctrl-Break, Ctrl-C,
// critical error) go back to their previous owners, and are taken over again.
void GiveBackRuntimeVectors();
void TakeRuntimeVectors();
bool RuntimeVectorsTaken();

// ---- Memory control blocks ---------------------------------------------------------------
constexpr uint8_t kMcbMiddle = 'M';
constexpr uint8_t kMcbLast = 'Z';
struct Mcb {
  uint8_t type = 0;
  uint16_t owner = 0;  // PSP of the owner; 0 free
  uint16_t size = 0;   // paragraphs, the MCB's own not counted
};
Mcb ReadMcb(uint16_t segment);
void WriteMcb(uint16_t segment, const Mcb& mcb);
// The MCB after the block at segment; false at the end of the chain: a block not marked
// "M", or one that would reach beyond conventional memory.
bool NextMcb(uint16_t segment, const Mcb& mcb, uint16_t* next);
// Function 52h: the list of lists as a far pointer; the word before it is the first MCB.
uint32_t ListOfLists();
uint16_t FirstMcb();

// Functions 48h, 49h and 4Ah, on the MCB chain with the current PSP as owner. kOk, or
// kErrInsufficientMemory with the largest possible size in *largest, kErrArenaTrashed,
// kErrInvalidBlock. segment is that of the block (its MCB + 1).
constexpr int kErrArenaTrashed = 7;
constexpr int kErrInvalidBlock = 9;
int AllocateMemory(uint16_t paragraphs, uint16_t* segment, uint16_t* largest);
int FreeMemory(uint16_t segment);
int ResizeMemory(uint16_t segment, uint16_t paragraphs, uint16_t* largest);

// The blocks of the chain in order (for tests and the benchmark).
std::vector<std::pair<uint16_t, Mcb>> McbChain();

}  // namespace dos
