#include "attach/screen_message.h"

#include <cstring>

#include "attach/protocol.h"

namespace attach {
namespace {

constexpr size_t kHeader = 8;

}  // namespace

std::string ScreenCopy::Update(bool bell) {
  const int columns = pc::VideoColumns(), rows = pc::VideoRows();
  if (columns != columns_ || rows != rows_) {
    valid_ = false;
    columns_ = columns;
    rows_ = rows;
    cells_.assign(static_cast<size_t>(columns * rows), pc::Cell{});
  }
  std::string changed;
  const size_t rowBytes = static_cast<size_t>(columns) * sizeof(pc::Cell);
  for (int row = 0; row < rows; ++row) {
    const pc::Cell* now = pc::VideoRow(row);
    pc::Cell* sent = &cells_[static_cast<size_t>(row * columns)];
    if (valid_ && std::memcmp(now, sent, rowBytes) == 0) continue;
    std::memcpy(sent, now, rowBytes);
    changed += static_cast<char>(row);
    for (int column = 0; column < columns; ++column) {
      changed += static_cast<char>(now[column].ch);
      changed += static_cast<char>(now[column].attr);
    }
  }
  const bool cursorSame = valid_ && pc::CursorColumn() == cursorColumn_ &&
                          pc::CursorRow() == cursorRow_ && pc::CursorType() == cursorType_;
  if (changed.empty() && cursorSame && !bell) return "";
  valid_ = true;
  cursorColumn_ = pc::CursorColumn();
  cursorRow_ = pc::CursorRow();
  cursorType_ = pc::CursorType();
  std::string message;
  message += kScreen;
  message += static_cast<char>(columns);
  message += static_cast<char>(rows);
  message += static_cast<char>(cursorColumn_);
  message += static_cast<char>(cursorRow_);
  message += static_cast<char>(cursorType_ & 0xFF);
  message += static_cast<char>(cursorType_ >> 8);
  message += static_cast<char>(bell ? 1 : 0);
  return message + changed;
}

bool ApplyScreen(std::string_view message) {
  if (message.size() < kHeader || message[0] != kScreen) return false;
  auto byte = [&message](size_t i) { return static_cast<uint8_t>(message[i]); };
  const int columns = byte(1), rows = byte(2);
  if ((columns != 40 && columns != 80) || (rows != 25 && rows != 43 && rows != 50)) return false;
  const size_t rowSize = 1 + static_cast<size_t>(columns) * 2;
  if ((message.size() - kHeader) % rowSize != 0) return false;
  for (size_t at = kHeader; at < message.size(); at += rowSize)
    if (byte(at) >= rows) return false;
  if (columns != pc::VideoColumns() || rows != pc::VideoRows()) pc::SetVideoSize(columns, rows);
  for (size_t at = kHeader; at < message.size(); at += rowSize) {
    const int row = byte(at);
    for (int column = 0; column < columns; ++column)
      pc::VideoCell(column, row) = {byte(at + 1 + 2 * static_cast<size_t>(column)),
                                    byte(at + 2 + 2 * static_cast<size_t>(column))};
  }
  pc::SetCursorPosition(byte(3), byte(4));
  pc::SetCursorType(static_cast<uint16_t>(byte(5) | byte(6) << 8));
  if (byte(7)) pc::Beep();
  return true;
}

}  // namespace attach
