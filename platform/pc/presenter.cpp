#include "platform/pc/presenter.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"

namespace pc {
namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFF;
static_assert(sizeof(Cell) == 2, "rows of cells compare as bytes");
// On the main screen the PC's plain light grey on black is shown in the terminal's own
// colours, as the rest of that screen is.
constexpr int kOwnForeground = 7, kOwnBackground = 0;

// A cell that shows nothing: a blank, in colour only when its background is not black.
bool Blank(const Cell& cell, bool colours) {
  return (cell.ch == ' ' || cell.ch == 0 || cell.ch == 255) &&
         (!colours || (cell.attr & 0x70) == 0);
}

// The end of what a row shows: the column after its last cell that is not blank.
int ShownColumns(int row, bool colours) {
  int end = VideoColumns();
  while (end > 0 && Blank(VideoCell(end - 1, row), colours)) --end;
  return end;
}

struct Rgb {
  uint8_t r, g, b;
};
// The VGA's text palette (brown is dark yellow with half green).
constexpr Rgb kVga[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                          {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                          {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                          {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
// PC colour order (blue first) to the ANSI order (red first).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

void AppendRgb(std::string& out, const char* lead, const Rgb& c) {
  out += lead;
  AppendNumber(out, c.r);
  out += ';';
  AppendNumber(out, c.g);
  out += ';';
  AppendNumber(out, c.b);
}

// The SGR part giving colour c to the foreground (base 30) or the background (base 40): the
// terminal's own colour where that stands for ours, else true colour or one of the sixteen.
std::string ColourPart(int c, bool terminalsOwn, bool trueColor, int base) {
  std::string p;
  if (terminalsOwn) {
    AppendNumber(p, base + 9);
  } else if (trueColor) {
    AppendNumber(p, base + 8);
    AppendRgb(p, ";2;", kVga[c]);
  } else {
    AppendNumber(p, (c & 8 ? base + 60 : base) + kAnsi[c & 7]);
  }
  return p;
}

}  // namespace

void Presenter::SetTrueColor(bool on) {
  if (on != trueColor_) Invalidate();
  trueColor_ = on;
}

void Presenter::SetTerminalSize(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  if (columns != termColumns_ || rows != termRows_) Invalidate();
  termColumns_ = columns;
  termRows_ = rows;
}

void Presenter::Invalidate() {
  valid_ = false;
}

void Presenter::Bell() {
  bell_ = true;
}

void Presenter::SetTitle(const std::string& utf8) {
  std::string title = utf8;
  for (char& c : title)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';  // never a control byte
  if (title == title_) return;
  title_ = title;
  top_ = title_.empty() ? 0 : 1;
  Invalidate();
}

Presenter::Pen Presenter::PenOf(uint8_t attr) const {
  if (brightBackground_) return {attr & 0x0F, attr >> 4, 0};
  return {attr & 0x0F, (attr >> 4) & 7, attr >> 7};
}

void Presenter::MoveTo(int column, int row, std::string& out) {
  if (row == atRow_ && column == atColumn_) return;
  if (row == atRow_ && atColumn_ >= 0) {
    if (column > atColumn_ && column - atColumn_ <= 3) {
      // Rewriting a few plain cells in the current colours is shorter than a move.
      bool plain = true;
      for (int c = atColumn_; c < column && plain; ++c) {
        const uint32_t v = shown_[static_cast<size_t>(row * shownColumns_ + c)];
        const uint8_t ch = v & 0xFF, attr = static_cast<uint8_t>(v >> 8);
        const Pen pen = PenOf(attr);
        plain = v != kUnknown && ch >= 32 && ch < 127 && pen.fg == fg_ && pen.bg == bg_ &&
                pen.blink == blink_;
      }
      if (plain) {
        for (int c = atColumn_; c < column; ++c)
          out += static_cast<char>(shown_[static_cast<size_t>(row * shownColumns_ + c)] & 0xFF);
        atColumn_ = column;
        return;
      }
    }
    out += "\x1b[";  // same row: column only
    if (column > 0) AppendNumber(out, column + 1);
    out += 'G';
  } else {
    out += "\x1b[";
    if (row + top_ > 0 || column > 0) AppendNumber(out, row + top_ + 1);
    if (column > 0) {
      out += ';';
      AppendNumber(out, column + 1);
    }
    out += 'H';
  }
  atColumn_ = column;
  atRow_ = row;
}

void Presenter::SetAttr(uint8_t attr, std::string& out) {
  const auto [fg, bg, blink] = PenOf(attr);
  if (fg == fg_ && bg == bg_ && blink == blink_) return;
  std::string sgr;
  auto part = [&sgr](const std::string& p) {
    if (!sgr.empty()) sgr += ';';
    sgr += p;
  };
  if (fg_ < 0 || bg_ < 0 || blink_ < 0) {
    part("0");  // from a known state
    fg_ = bg_ = blink_ = -1;
    if (blink == 0) blink_ = 0;
  }
  if (blink != blink_) part(blink ? "5" : "25");
  if (fg != fg_) part(ColourPart(fg, mainScreen_ && fg == kOwnForeground, trueColor_, 30));
  if (bg != bg_) part(ColourPart(bg, mainScreen_ && bg == kOwnBackground, trueColor_, 40));
  out += "\x1b[";
  out += sgr;
  out += 'm';
  fg_ = fg;
  bg_ = bg;
  blink_ = blink;
}

void Presenter::Render(std::string& out) {
  const int columns = VideoColumns(), rows = VideoRows();
  if (columns != shownColumns_ || rows != shownRows_) valid_ = false;
  if (brightBackground_ != BlinkShowsBrightBackground()) {
    brightBackground_ = !brightBackground_;
    valid_ = false;  // every cell with bit 7 looks different now
  }
  if (!valid_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    shownColumns_ = columns;
    shownRows_ = rows;
    shown_.assign(static_cast<size_t>(columns * rows), kUnknown);
    drawnRows_.assign(static_cast<size_t>(columns * rows), Cell{});
    rowDrawn_.assign(static_cast<size_t>(rows), false);
    fg_ = bg_ = blink_ = -1;
    atColumn_ = atRow_ = 0;
    cursorShown_ = -1;
    cursorShape_ = -1;
    titleShown_ = false;
    valid_ = true;
  }
  if (top_ > 0 && !titleShown_) {
    // The title fills the top row; the model's cells below do not know of it.
    out += "\x1b[H\x1b[0;7m";
    int shown = 0;
    for (char c : title_) {
      const bool starts = (static_cast<uint8_t>(c) & 0xC0) != 0x80;
      if (starts && shown == termColumns_) break;
      shown += starts;
      out += c;
    }
    out.append(static_cast<size_t>(termColumns_ - shown), ' ');
    out += "\x1b[0m";
    fg_ = bg_ = blink_ = -1;
    atColumn_ = atRow_ = -1;
    titleShown_ = true;
  }
  const int drawColumns = std::min(columns, termColumns_);
  const int drawRows = std::min(rows, termRows_ - top_);
  for (int row = 0; row < drawRows; ++row) {
    // A row as it was at its last drawing needs no look at its cells (a frame of a prompt
    // changes one row; a look for a key in a loop, none).
    const Cell* cells = VideoRow(row);
    Cell* drawn = &drawnRows_[static_cast<size_t>(row * columns)];
    const size_t rowBytes = static_cast<size_t>(columns) * sizeof(Cell);
    if (rowDrawn_[static_cast<size_t>(row)] && std::memcmp(cells, drawn, rowBytes) == 0) continue;
    std::memcpy(drawn, cells, rowBytes);
    rowDrawn_[static_cast<size_t>(row)] = true;
    for (int column = 0; column < drawColumns; ++column) {
      const Cell& cell = cells[column];
      const uint32_t v = static_cast<uint32_t>(cell.ch | cell.attr << 8);
      uint32_t& seen = shown_[static_cast<size_t>(row * columns + column)];
      if (seen == v) continue;
      MoveTo(column, row, out);
      SetAttr(cell.attr, out);
      AppendCp437Utf8(out, cell.ch);
      seen = v;
      // After the last column the terminal waits to wrap: its cursor is not known then.
      if (column + 1 < termColumns_) {
        atColumn_ = column + 1;
      } else {
        atColumn_ = atRow_ = -1;
      }
    }
  }

  const bool visible =
      CursorVisible() && CursorColumn() < termColumns_ && CursorRow() < termRows_ - top_;
  if (visible) {
    MoveTo(CursorColumn(), CursorRow(), out);
    // Blinking underline for the usual scan lines 6-7, a blinking block for taller shapes.
    const int shape = (CursorType() >> 8 & 0x1F) >= 5 ? 3 : 1;
    if (shape != cursorShape_) {
      out += "\x1b[";
      AppendNumber(out, shape);
      out += " q";
      cursorShape_ = shape;
    }
    if (cursorShown_ != 1) out += "\x1b[?25h";
    cursorShown_ = 1;
  } else if (cursorShown_ != 0) {
    out += "\x1b[?25l";
    cursorShown_ = 0;
  }
  if (bell_) {
    out += '\a';
    bell_ = false;
  }
}

void Presenter::KeepLastScreen(int lastRow, const std::string& newline, bool colours,
                               std::string& out) {
  lastRow = std::min(lastRow, VideoRows() - 1);
  int first = 0;
  while (first <= lastRow && ShownColumns(first, colours) == 0) ++first;
  while (lastRow >= first && ShownColumns(lastRow, colours) == 0) --lastRow;
  KeepRows(first, lastRow, newline, colours, out);
}

void Presenter::KeepScreenForChild(const std::string& newline, std::string& out) {
  int lastRow = CursorRow();
  if (ShownColumns(lastRow, true) == 0) --lastRow;
  int first = 0;
  while (first <= lastRow && ShownColumns(first, true) == 0) ++first;
  KeepRows(first, lastRow, newline, true, out);
}

void Presenter::KeepRows(int first, int lastRow, const std::string& newline, bool colours,
                         std::string& out) {
  mainScreen_ = true;
  for (int row = first; row <= lastRow; ++row) {
    // Each row starts in the terminal's own colours: the reset before the main screen, or
    // the one that ended the row above.
    fg_ = kOwnForeground;
    bg_ = kOwnBackground;
    blink_ = 0;
    const int end = ShownColumns(row, colours);
    for (int column = 0; column < end; ++column) {
      const Cell& cell = VideoCell(column, row);
      if (colours) SetAttr(cell.attr, out);
      AppendCp437Utf8(out, cell.ch);
    }
    if (fg_ != kOwnForeground || bg_ != kOwnBackground || blink_ != 0) out += "\x1b[0m";
    out += newline;
  }
  mainScreen_ = false;
  fg_ = bg_ = blink_ = -1;
  atColumn_ = atRow_ = -1;
  Invalidate();
}

}  // namespace pc
