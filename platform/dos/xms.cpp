// The XMS driver of the memory model, present or absent (see xms.h).
#include "platform/dos/xms.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos/little_endian.h"
#include "platform/dos/memory.h"

namespace dos {
namespace {

constexpr uint16_t kEntrySegment = 0x0110;
constexpr size_t kMaxHandles = 32;

// Stands in when there is no driver, so that Xms() has an object to return: the check answers 0
// instead of kXmsInstalled, and each request fails.
class AbsentXms final : public ExtendedMemory {
 public:
  uint8_t InstallationCheck() override { return 0; }
  uint32_t Entry() override { return 0; }
  bool QueryFree(uint16_t*, uint16_t*, uint8_t* error) override { return Fail(error); }
  bool Allocate(uint16_t, uint16_t*, uint8_t* error) override { return Fail(error); }
  bool Free(uint16_t, uint8_t* error) override { return Fail(error); }
  bool Move(const uint8_t*, uint8_t* error) override { return Fail(error); }

 private:
  static bool Fail(uint8_t* error) {
    *error = kXmsNotImplemented;
    return false;
  }
};

// Extended memory blocks of whole kilobytes; handles are 1, 2, ... (0 is conventional
// memory in a move).
class XmsModel final : public ExtendedMemory {
 public:
  explicit XmsModel(uint32_t kb) : freeKb_(kb) {}
  uint8_t InstallationCheck() override { return kXmsInstalled; }
  uint32_t Entry() override { return FarPointer(kEntrySegment, 0); }
  // Free memory is a single count without fragments, so the largest block equals the total. Both
  // are words, hence the cap: 100000 KB free are reported as 65535.
  bool QueryFree(uint16_t* largestKb, uint16_t* totalKb, uint8_t*) override {
    *largestKb = *totalKb = static_cast<uint16_t>(std::min<uint32_t>(freeKb_, 0xFFFF));
    return true;
  }
  bool Allocate(uint16_t kb, uint16_t* handle, uint8_t* error) override {
    if (kb > freeKb_) return Fail(error, kXmsOutOfMemory);
    // Takes the first entry given back, or a new one at the end. blocks_ never shrinks, as a
    // handle is its entry's index plus one.
    size_t h = 0;
    while (h < blocks_.size() && blocks_[h].used) ++h;
    if (h == kMaxHandles) return Fail(error, kXmsOutOfHandles);
    if (h == blocks_.size()) blocks_.emplace_back();
    blocks_[h].used = true;
    blocks_[h].bytes.assign(static_cast<size_t>(kb) * 1024, 0);
    freeKb_ -= kb;
    *handle = static_cast<uint16_t>(h + 1);
    return true;
  }
  bool Free(uint16_t handle, uint8_t* error) override {
    Block* block = Find(handle);
    if (!block) return Fail(error, kXmsBadHandle);
    // The size must be read before the entry is cleared below; it is a whole number of kilobytes,
    // so the division loses nothing.
    freeKb_ += static_cast<uint32_t>(block->bytes.size() / 1024);
    *block = Block{};
    return true;
  }
  // Both ends are checked before a byte is copied, so a failed move changes nothing. The source is
  // checked first, and its error wins when both are bad.
  bool Move(const uint8_t* m, uint8_t* error) override {
    const uint32_t length = LoadDword(m);
    if (length % 2 != 0) return Fail(error, kXmsBadLength);
    uint8_t* source = Place(LoadWord(m + 4), LoadDword(m + 6), length);
    if (!source)
      return Fail(error, Find(LoadWord(m + 4)) || LoadWord(m + 4) == 0 ? kXmsBadSourceOffset
                                                                       : kXmsBadSourceHandle);
    uint8_t* destination = Place(LoadWord(m + 10), LoadDword(m + 12), length);
    if (!destination)
      return Fail(error, Find(LoadWord(m + 10)) || LoadWord(m + 10) == 0
                             ? kXmsBadDestinationOffset
                             : kXmsBadDestinationHandle);
    // Source and destination may overlap within one block or in conventional memory, which memcpy
    // does not allow.
    std::memmove(destination, source, length);
    return true;
  }

 private:
  struct Block {
    bool used = false;
    std::vector<uint8_t> bytes;
  };
  static bool Fail(uint8_t* error, uint8_t code) {
    *error = code;
    return false;
  }
  Block* Find(uint16_t handle) {
    if (handle == 0 || handle > blocks_.size() || !blocks_[handle - 1].used) return nullptr;
    return &blocks_[handle - 1];
  }
  // The bytes a move reads or writes; null when they do not lie inside the block (or the
  // first megabyte).
  uint8_t* Place(uint16_t handle, uint32_t offset, uint32_t length) {
    if (handle == 0) {
      uint32_t linear = LinearOf(offset);
      // A far pointer can reach 10FFEFh, so linear is compared first; otherwise the subtraction
      // would wrap and let any length through.
      if (linear > kMegabyte || length > kMegabyte - linear) return nullptr;
      return MemoryAt(linear, length);
    }
    Block* block = Find(handle);
    // Subtracting instead of adding keeps offset + length from overflowing: offset 65528 in a
    // block of 65536 bytes leaves 8.
    if (!block || offset > block->bytes.size() || length > block->bytes.size() - offset)
      return nullptr;
    return block->bytes.data() + offset;
  }

  uint32_t freeKb_;
  std::vector<Block> blocks_;
};

std::unique_ptr<ExtendedMemory>& Driver() {
  // Never deleted, so the driver can still be used while static objects are destroyed at exit.
  static auto* driver = new std::unique_ptr<ExtendedMemory>(new AbsentXms);
  return *driver;
}

}  // namespace

// The reference is good only until the next InstallXms, which destroys the driver behind it.
ExtendedMemory& Xms() {
  DoorPsp();  // the machine is built on first use
  return *Driver();
}

// Replacing the driver drops all its blocks, so handles from before mean nothing to the new one.
void InstallXms(uint32_t kb) {
  if (kb == 0) {
    Driver().reset(new AbsentXms);
    return;
  }
  // The driver's entry: a short jump over three NOPs (hookable, as XMS asks), then RETF.
  static const uint8_t kEntry[] = {0xEB, 0x03, 0x90, 0x90, 0x90, 0xCB};
  std::memcpy(MemoryAt(Linear(kEntrySegment, 0), sizeof kEntry), kEntry, sizeof kEntry);
  Driver().reset(new XmsModel(kb));
}

}  // namespace dos
