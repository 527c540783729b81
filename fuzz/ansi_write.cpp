// The local ANSI screen driver on any bytes, as the advert display hands them over: in
// pieces of at most 80 bytes. The input's last byte is not one of the bytes: bits 0-6 give
// the size of the pieces (1-80), bit 7 a small window instead of the whole screen. Written
// in pieces and written whole, the bytes must leave the same screen, and the cursor never
// leaves the window.
// seeds: fuzz/seeds/ansi_write corpus/ansi
// options: -max_len=4096
// dict: fuzz/ansi.dict
#include <algorithm>
#include <vector>

#include "ansi/ansi.h"
#include "console/console.h"
#include "fuzz/support.h"
#include "platform/pc/pc.h"

namespace {

struct ScreenModel {
  int columns, rows, windowWidth, windowHeight, x, y;
  uint8_t attr;
  std::vector<uint8_t> cells;  // character and attribute of every cell, row by row

  bool operator==(const ScreenModel&) const = default;
};

ScreenModel Snapshot() {
  ScreenModel m{
      pc::VideoColumns(), pc::VideoRows(),   console::WindowWidth(), console::WindowHeight(),
      console::WhereX(),  console::WhereY(), console::TextAttr(),    {}};
  for (int row = 0; row < m.rows; ++row) {
    for (int column = 0; column < m.columns; ++column) {
      const pc::Cell& cell = pc::VideoCell(column, row);
      m.cells.push_back(cell.ch);
      m.cells.push_back(cell.attr);
    }
  }
  return m;
}

void CheckCursorInWindow() {
  FUZZ_CHECK(console::WhereX() >= 1 && console::WhereX() <= console::WindowWidth());
  FUZZ_CHECK(console::WhereY() >= 1 && console::WhereY() <= console::WindowHeight());
  FUZZ_CHECK(pc::CursorColumn() >= 0 && pc::CursorColumn() < pc::VideoColumns());
  FUZZ_CHECK(pc::CursorRow() >= 0 && pc::CursorRow() < pc::VideoRows());
}

// Where the screen written in pieces differs from the one written whole.
void Report(const ScreenModel& whole, const ScreenModel& split) {
  std::fprintf(stderr, "whole: %dx%d window %dx%d cursor %d,%d attr %02x\n", whole.columns,
               whole.rows, whole.windowWidth, whole.windowHeight, whole.x, whole.y, whole.attr);
  std::fprintf(stderr, "split: %dx%d window %dx%d cursor %d,%d attr %02x\n", split.columns,
               split.rows, split.windowWidth, split.windowHeight, split.x, split.y, split.attr);
  for (size_t i = 0; i < std::min(whole.cells.size(), split.cells.size()); i += 2) {
    if (whole.cells[i] == split.cells[i] && whole.cells[i + 1] == split.cells[i + 1]) continue;
    const int at = static_cast<int>(i / 2);
    std::fprintf(stderr, "first difference at column %d row %d: %02x in %02x, split %02x in %02x\n",
                 at % whole.columns + 1, at / whole.columns + 1, whole.cells[i], whole.cells[i + 1],
                 split.cells[i], split.cells[i + 1]);
    return;
  }
}

// A fresh door and driver on a blank screen (the console keeps what video memory holds),
// with the window the input asks for.
void Start(bool smallWindow) {
  pc::SetVideoSize(80, 25);
  fuzz::FreshDoor();
  ansi::InitAnsi();
  if (smallWindow) console::SetWindow(11, 6, 50, 14);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[size - 1];
  const size_t pieceSize = 1 + (mode & 0x7F) % 80;
  const bool smallWindow = mode & 0x80;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size - 1);

  Start(smallWindow);
  ansi::AnsiWrite(bytes);
  CheckCursorInWindow();
  const ScreenModel whole = Snapshot();

  Start(smallWindow);
  for (size_t i = 0; i < bytes.size(); i += pieceSize) {
    ansi::AnsiWrite(bytes.substr(i, pieceSize));
    CheckCursorInWindow();
  }
  const ScreenModel split = Snapshot();
  if (!(split == whole)) Report(whole, split);
  FUZZ_CHECK(split == whole);
  return 0;
}
