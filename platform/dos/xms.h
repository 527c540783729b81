// The extended memory (XMS) driver of the memory model, found through interrupt 2Fh:
// present, with ZARN_XMS kilobytes in blocks of whole kilobytes and the driver's moves
// between them and conventional memory; or absent, not answering the installation check.
#pragma once

#include <cstdint>

namespace dos {

constexpr uint8_t kXmsInstalled = 0x80;  // AL after interrupt 2Fh AX 4300h
// Error codes (BL after a failed driver call).
constexpr uint8_t kXmsNotImplemented = 0x80;
constexpr uint8_t kXmsOutOfMemory = 0xA0;
constexpr uint8_t kXmsOutOfHandles = 0xA1;
constexpr uint8_t kXmsBadHandle = 0xA2;
constexpr uint8_t kXmsBadSourceHandle = 0xA3;
constexpr uint8_t kXmsBadSourceOffset = 0xA4;
constexpr uint8_t kXmsBadDestinationHandle = 0xA5;
constexpr uint8_t kXmsBadDestinationOffset = 0xA6;
constexpr uint8_t kXmsBadLength = 0xA7;

// The move structure of function 0Bh (16 bytes): length (32-bit, even), source handle,
// source offset (32-bit), destination handle, destination offset; handle 0 means
// conventional memory, its offset then a far pointer (segment in the high word).
constexpr int kXmsMoveSize = 16;

class ExtendedMemory {
 public:
  virtual ~ExtendedMemory() = default;
  virtual uint8_t InstallationCheck() = 0;  // interrupt 2Fh AX 4300h: AL
  virtual uint32_t Entry() = 0;             // interrupt 2Fh AX 4310h: ES:BX (0 when absent)
  // Driver functions: true (AX 1), or false with the error code in *error.
  virtual bool QueryFree(uint16_t* largestKb, uint16_t* totalKb, uint8_t* error) = 0;  // 08h
  virtual bool Allocate(uint16_t kb, uint16_t* handle, uint8_t* error) = 0;            // 09h
  virtual bool Free(uint16_t handle, uint8_t* error) = 0;                              // 0Ah
  // 0Bh with DS:SI at the move structure (in the door's data or in the first megabyte).
  virtual bool Move(const uint8_t* moveStructure, uint8_t* error) = 0;
};

// The machine's driver (built by the memory model's start).
ExtendedMemory& Xms();
void InstallXms(uint32_t kb);

}  // namespace dos
