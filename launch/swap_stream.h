// The swap stream as its writer (the launcher) and its reader (the resident code) both walk
// it: the EMS pages a paragraph run at a time, a swap file in pieces, and the byte layout of
// the records that travel with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dos/ems.h"
#include "platform/dos/little_endian.h"
#include "platform/dos/memory.h"

namespace launch {

// A swap file is written and read in pieces of 32 KB; a rest shorter than 36 KB goes in one
// request.
constexpr uint32_t kFilePieceParagraphs = 0x800;
constexpr uint32_t kFileLastPieceParagraphs = 0x900;
inline uint32_t FilePieceParagraphs(uint32_t left) {
  return left >= kFileLastPieceParagraphs ? kFilePieceParagraphs : left;
}

// The swap's EMS pages: the next logical page is mapped at physical page 0 as the current one
// fills, starting before the first page. Each call returns false when a page does not map.
class EmsWalk {
 public:
  EmsWalk(uint16_t handle, uint16_t frame) : handle_(handle), frame_(frame) {}
  bool Put(const uint8_t* source, uint32_t paragraphs) {
    return Walk(paragraphs, [&](uint8_t* page, uint32_t bytes) {
      std::memcpy(page, source, bytes);
      source += bytes;
    });
  }
  bool Take(uint8_t* destination, uint32_t paragraphs) {
    return Walk(paragraphs, [&](uint8_t* page, uint32_t bytes) {
      std::memcpy(destination, page, bytes);
      destination += bytes;
    });
  }

 private:
  static constexpr uint16_t kPageParagraphs = dos::kEmsPageBytes / 16;

  template <typename CopyRun>
  bool Walk(uint32_t paragraphs, CopyRun copyRun) {
    while (paragraphs > 0) {
      if (paragraph_ == kPageParagraphs) {
        ++page_;
        if (dos::Ems().Map(0, page_, handle_) != dos::kEmsOk) return false;
        paragraph_ = 0;
      }
      const uint32_t run = std::min<uint32_t>(paragraphs, kPageParagraphs - paragraph_);
      copyRun(dos::MemoryAt(dos::Linear(frame_, paragraph_ * 16u), run * 16), run * 16);
      paragraphs -= run;
      paragraph_ = static_cast<uint16_t>(paragraph_ + run);
    }
    return true;
  }

  uint16_t handle_, frame_;
  uint16_t page_ = 0xFFFF;  // one before the first page
  uint16_t paragraph_ = kPageParagraphs;
};

// A record's words and where they stand in its bytes; storing and loading go by the same
// table.
template <typename Record>
struct WordAt {
  size_t offset;
  uint16_t Record::*field;
};

template <typename Record, size_t N>
void StoreWords(const Record& record, const WordAt<Record> (&layout)[N], uint8_t* bytes) {
  for (const WordAt<Record>& word : layout) dos::StoreWord(bytes + word.offset, record.*word.field);
}

template <typename Record, size_t N>
void LoadWords(const uint8_t* bytes, const WordAt<Record> (&layout)[N], Record* record) {
  for (const WordAt<Record>& word : layout)
    record->*word.field = dos::LoadWord(bytes + word.offset);
}

}  // namespace launch
