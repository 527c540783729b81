// The EMS manager of the memory model, present or absent (see ems.h).
#include "platform/dos/ems.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos/memory.h"

namespace dos {
namespace {

constexpr uint16_t kDriverSegment = 0x0100;
constexpr uint16_t kHandlerOffset = 0x0014;
constexpr uint16_t kFrameSegment = 0xE000;
constexpr uint8_t kPhysicalPages = 4;
// Counts the system's handle 0 too, so at most 254 handles can be allocated at once.
constexpr uint16_t kMaxHandles = 255;

// Leaves the output arguments unwritten on every request, so a caller must check the returned code
// before reading them.
class AbsentEms final : public ExpandedMemory {
 public:
  uint8_t Status() override { return kEmsInternalError; }
  uint8_t PageFrame(uint16_t*) override { return kEmsInternalError; }
  uint8_t PageCounts(uint16_t*, uint16_t*) override { return kEmsInternalError; }
  uint8_t Allocate(uint16_t, uint16_t*) override { return kEmsInternalError; }
  uint8_t Map(uint8_t, uint16_t, uint16_t) override { return kEmsInternalError; }
  uint8_t Release(uint16_t) override { return kEmsInternalError; }
  uint8_t Version(uint8_t*) override { return kEmsInternalError; }
};

// The manager: a handle's pages live in its own storage; a mapped page lives in the page
// frame, and goes back to the storage when another page takes its place.
class EmsModel final : public ExpandedMemory {
 public:
  EmsModel(uint16_t pages, uint8_t version) : total_(pages), free_(pages), version_(version) {
    handles_.resize(1);
    handles_[0].used = true;  // handle 0 belongs to the system
  }
  uint8_t Status() override { return kEmsOk; }
  uint8_t PageFrame(uint16_t* segment) override {
    *segment = kFrameSegment;
    return kEmsOk;
  }
  uint8_t PageCounts(uint16_t* free, uint16_t* total) override {
    *free = free_;
    *total = total_;
    return kEmsOk;
  }
  // The total is checked before the free count so that the two shortages stay distinct: with 64
  // pages in all and 10 free, a request for 100 gives kEmsTooFewPages and one for 20 gives
  // kEmsTooFewFree.
  uint8_t Allocate(uint16_t pages, uint16_t* handle) override {
    if (pages == 0) return kEmsZeroPages;
    if (pages > total_) return kEmsTooFewPages;
    if (pages > free_) return kEmsTooFewFree;
    // The lowest released handle is reused first: with 1 to 3 given out and 2 released, the next
    // caller gets 2.
    size_t h = 1;
    while (h < handles_.size() && handles_[h].used) ++h;
    if (h == kMaxHandles) return kEmsNoHandles;
    if (h == handles_.size()) handles_.emplace_back();
    handles_[h].used = true;
    handles_[h].bytes.assign(static_cast<size_t>(pages) * kEmsPageBytes, 0);
    free_ = static_cast<uint16_t>(free_ - pages);
    *handle = static_cast<uint16_t>(h);
    return kEmsOk;
  }
  // All checks come before the first change, so a refused request leaves the frame as it was.
  // Unmapping needs a valid handle too, though it clears the physical page whichever handle is
  // mapped there.
  uint8_t Map(uint8_t physical, uint16_t logical, uint16_t handle) override {
    if (physical >= kPhysicalPages) return kEmsBadPhysicalPage;
    if (!Valid(handle)) return kEmsBadHandle;
    if (logical != kEmsUnmap && logical >= Pages(handle)) return kEmsBadLogicalPage;
    // The write-back must precede the copy: when the same logical page is mapped here again, the
    // copy then brings back its latest bytes, not stale ones.
    Unmap(physical, true);
    if (logical == kEmsUnmap) return kEmsOk;
    std::memcpy(Frame(physical), Page(handle, logical), kEmsPageBytes);
    frame_[physical] = Mapping{true, handle, logical};
    return kEmsOk;
  }
  uint8_t Release(uint16_t handle) override {
    if (!Valid(handle) || handle == 0) return kEmsBadHandle;
    // The handle's storage is about to go, so its mapped pages are dropped without being copied
    // back.
    for (uint8_t p = 0; p < kPhysicalPages; ++p)
      if (frame_[p].mapped && frame_[p].handle == handle) Unmap(p, false);
    // Pages() is worked out from the storage size, so the count must be returned before the
    // storage is cleared.
    free_ = static_cast<uint16_t>(free_ + Pages(handle));
    handles_[handle].used = false;
    handles_[handle].bytes.clear();
    handles_[handle].bytes.shrink_to_fit();
    return kEmsOk;
  }
  uint8_t Version(uint8_t* bcd) override {
    *bcd = version_;
    return kEmsOk;
  }

 private:
  struct HandleData {
    bool used = false;
    std::vector<uint8_t> bytes;
  };
  struct Mapping {
    bool mapped = false;
    uint16_t handle = 0;
    uint16_t logical = 0;
  };

  bool Valid(uint16_t handle) const { return handle < handles_.size() && handles_[handle].used; }
  // Handle 0 has no storage and so no pages; mapping any page of it gives kEmsBadLogicalPage.
  uint16_t Pages(uint16_t handle) const {
    return static_cast<uint16_t>(handles_[handle].bytes.size() / kEmsPageBytes);
  }
  uint8_t* Page(uint16_t handle, uint16_t logical) {
    return handles_[handle].bytes.data() + static_cast<size_t>(logical) * kEmsPageBytes;
  }
  // Segments count 16-byte paragraphs, so 400h of them make one 16 KB page: physical page 2 is at
  // segment E800h.
  static uint8_t* Frame(uint8_t physical) {
    return MemoryAt(Linear(static_cast<uint16_t>(kFrameSegment + physical * 0x400), 0),
                    kEmsPageBytes);
  }
  // The frame's page goes back to its storage (when kept); an empty frame reads FFh.
  void Unmap(uint8_t physical, bool keep) {
    Mapping& m = frame_[physical];
    if (m.mapped && keep) std::memcpy(Page(m.handle, m.logical), Frame(physical), kEmsPageBytes);
    m = Mapping{};
    std::memset(Frame(physical), 0xFF, kEmsPageBytes);
  }

  uint16_t total_;
  // Together with the pages of all handles in use this adds up to total_.
  uint16_t free_;
  uint8_t version_;
  std::vector<HandleData> handles_;
  Mapping frame_[kPhysicalPages];
};

// The pointer itself is never freed, so the manager stays usable while static objects are
// destroyed at exit.
std::unique_ptr<ExpandedMemory>& Manager() {
  static auto* manager = new std::unique_ptr<ExpandedMemory>(new AbsentEms);
  return *manager;
}

}  // namespace

// The reference is good only until InstallEms puts another manager in place.
ExpandedMemory& Ems() {
  DoorPsp();  // the machine is built on first use
  return *Manager();
}

void InstallEms(uint32_t kb, uint8_t version) {
  if (kb < 16) {
    Manager().reset(new AbsentEms);
    return;
  }
  // The device header: next driver, attributes, strategy and interrupt entries, the name.
  const uint32_t header = Linear(kDriverSegment, 0);
  PokeDword(header, 0xFFFFFFFF);
  PokeWord(header + 4, 0xC000);
  // Both driver entries and the interrupt vector share one stub, a single IRET just past the name,
  // which ends at offset 11h.
  PokeWord(header + 6, kHandlerOffset);
  PokeWord(header + 8, kHandlerOffset);
  std::memcpy(MemoryAt(header + 0x0A, 8), "EMMXXXX0", 8);
  *MemoryAt(Linear(kDriverSegment, kHandlerOffset)) = 0xCF;
  SetVector(0x67, FarPointer(kDriverSegment, kHandlerOffset));
  // Only whole 16 KB pages count: 1000 KB gives 62 pages, and the odd 8 KB are dropped.
  Manager().reset(
      new EmsModel(static_cast<uint16_t>(std::min<uint32_t>(kb / 16, 0xFFFF)), version));
}

}  // namespace dos
