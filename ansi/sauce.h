// SAUCE records: most ANSI art made since the mid-nineties ends with an end-of-file byte
// (1Ah), an optional comment block ("COMNT" and 64-byte lines) and a 128-byte record that
// starts with "SAUCE00". None of that is art: shown as text it is a line of garbage under
// the picture. A file's record says where its art ends and how its blink bit is meant.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ansi {

constexpr size_t kSauceRecordSize = 128;
constexpr size_t kSauceCommentLine = 64;
// The most a record and its comment block (up to 255 lines) and the 1Ah before them take.
constexpr size_t kSauceMaxTail = 1 + 5 + 255 * kSauceCommentLine + kSauceRecordSize;

struct Sauce {
  uint64_t artLength;  // the bytes before the 1Ah (before the block when no 1Ah stands there)
  bool iceColours;     // the blink bit is a bright background
};

// The record of a file of fileSize bytes whose last bytes are tail (all of them, or at least
// kSauceMaxTail). A record counts only where it stands last and its comment count agrees
// with the block before it; otherwise there is none and the file is all art.
std::optional<Sauce> FindSauce(std::string_view tail, uint64_t fileSize);

}  // namespace ansi
