#include "ansi/sauce.h"

namespace ansi {
namespace {

constexpr std::string_view kRecordId = "SAUCE00";
constexpr std::string_view kCommentId = "COMNT";
constexpr size_t kCommentCountAt = 104;
constexpr size_t kFlagsAt = 105;
constexpr uint8_t kIceColoursFlag = 0x01;
constexpr char kEndOfFile = 0x1A;

}  // namespace

std::optional<Sauce> FindSauce(std::string_view tail, uint64_t fileSize) {
  if (tail.size() > fileSize || tail.size() < kSauceRecordSize) return std::nullopt;
  const std::string_view record = tail.substr(tail.size() - kSauceRecordSize);
  if (!record.starts_with(kRecordId)) return std::nullopt;
  const size_t comments = static_cast<uint8_t>(record[kCommentCountAt]);
  size_t block = kSauceRecordSize;
  if (comments > 0) block += kCommentId.size() + comments * kSauceCommentLine;
  if (block > tail.size()) return std::nullopt;
  const size_t blockAt = tail.size() - block;
  if (comments > 0 && !tail.substr(blockAt).starts_with(kCommentId)) return std::nullopt;
  uint64_t art = fileSize - block;
  if (blockAt > 0 && tail[blockAt - 1] == kEndOfFile) --art;
  return Sauce{art, (static_cast<uint8_t>(record[kFlagsAt]) & kIceColoursFlag) != 0};
}

}  // namespace ansi
