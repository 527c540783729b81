// Interrupt 67h, the expanded memory (EMS) manager of the memory model: present, with its
// device header ("EMMXXXX0" at offset 0Ah of the segment interrupt 67h points into), its
// page frame of four 16 KB physical pages at E000h and ZARN_EMS kilobytes of logical pages;
// or absent, with interrupt 67h pointing at the BIOS's IRET and every request failing.
// Each request returns AH: 0 for success, else the EMS error code.
#pragma once

#include <cstdint>

namespace dos {

constexpr uint8_t kEmsOk = 0x00;
constexpr uint8_t kEmsInternalError = 0x80;
constexpr uint8_t kEmsBadHandle = 0x83;
constexpr uint8_t kEmsNoHandles = 0x85;
constexpr uint8_t kEmsTooFewPages = 0x87;  // more than the manager has in total
constexpr uint8_t kEmsTooFewFree = 0x88;
constexpr uint8_t kEmsZeroPages = 0x89;
constexpr uint8_t kEmsBadLogicalPage = 0x8A;
constexpr uint8_t kEmsBadPhysicalPage = 0x8B;
constexpr uint16_t kEmsPageBytes = 16384;
constexpr uint16_t kEmsUnmap = 0xFFFF;  // logical page that unmaps a physical page

class ExpandedMemory {
 public:
  virtual ~ExpandedMemory() = default;
  virtual uint8_t Status() = 0;                                     // 40h
  virtual uint8_t PageFrame(uint16_t* segment) = 0;                 // 41h
  virtual uint8_t PageCounts(uint16_t* free, uint16_t* total) = 0;  // 42h
  virtual uint8_t Allocate(uint16_t pages, uint16_t* handle) = 0;   // 43h
  // 44h: the logical page appears in the page frame at the physical page (0-3).
  virtual uint8_t Map(uint8_t physical, uint16_t logical, uint16_t handle) = 0;
  virtual uint8_t Release(uint16_t handle) = 0;  // 45h
  virtual uint8_t Version(uint8_t* bcd) = 0;     // 46h: 40h is 4.0
};

// The machine's manager (built by the memory model's start).
ExpandedMemory& Ems();
// By the memory model's start: kilobytes of expanded memory (0: no manager).
void InstallEms(uint32_t kb, uint8_t version);

}  // namespace dos
