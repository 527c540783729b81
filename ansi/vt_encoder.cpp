#include "ansi/vt_encoder.h"

namespace ansi {
namespace {

// PC colour number to ANSI colour number.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

}  // namespace

void VtEncoder::Resync() {
  sentAttr_ = -1;
  SyncCursor();
}

void VtEncoder::Flush() {
  if (out_.empty()) return;
  sink_.Bytes(out_);
  out_.clear();
}

// Bright colours as the 90s and 100s, so that no terminal makes bold of them.
void VtEncoder::SyncAttr() {
  const uint8_t attr = local_.TextAttr();
  if (attr == sentAttr_) return;
  const int fg = attr & 0x0F;
  const int bg = ice_ ? attr >> 4 : (attr >> 4) & 7;
  out_ += "\x1B[0;";
  if (!ice_ && (attr & 0x80)) out_ += "5;";
  AppendNumber(out_, (fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  out_ += ';';
  AppendNumber(out_, (bg & 8 ? 100 : 40) + kAnsiColour[bg & 7]);
  out_ += 'm';
  sentAttr_ = attr;
}

void VtEncoder::SyncCursor() {
  out_ += "\x1B[";
  AppendNumber(out_, local_.WhereY());
  out_ += ';';
  AppendNumber(out_, local_.WhereX());
  out_ += 'H';
}

void VtEncoder::Write(std::string_view bytes) {
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b == '\n') SyncAttr();  // a scroll fills the new row in the attribute
    if (b == '\r' || b == '\n' || b == '\b' || b == 7) {
      local_.Write(std::string_view(&c, 1));
      out_ += c;  // both move alike (BEL sounds)
      continue;
    }
    SyncAttr();
    const bool lastColumn = local_.WhereX() == local_.WindowWidth();
    local_.Write(std::string_view(&c, 1));
    if (b < 32 || b == 127) {
      Flush();
      sink_.Glyph(b);
    } else {
      out_ += c;
    }
    // The PC moves on at once; the terminal would hold the wrap until the next glyph.
    if (lastColumn) out_ += "\r\n";
  }
}

void VtEncoder::GotoXY(int x, int y) {
  local_.GotoXY(x, y);
  SyncCursor();
}

void VtEncoder::ClearScreen() {
  SyncAttr();
  local_.ClearScreen();
  out_ += "\x1B[2J\x1B[H";  // a VT terminal's clear leaves the cursor
}

void VtEncoder::ClearToEol() {
  SyncAttr();
  local_.ClearToEol();
  out_ += "\x1B[K";
}

void VtEncoder::InsertLine() {
  SyncAttr();
  local_.InsertLine();
  out_ += "\x1B[L";
  SyncCursor();
}

void VtEncoder::DeleteLine() {
  SyncAttr();
  local_.DeleteLine();
  out_ += "\x1B[M";
  SyncCursor();
}

void VtEncoder::SetTextMode(uint16_t mode) {
  local_.SetTextMode(mode);
  out_ += "\x1B[0m\x1B[2J\x1B[H";
  sentAttr_ = -1;
}

void VtEncoder::Sound(unsigned hz) {
  local_.Sound(hz);
  out_ += '\a';
}

void VtEncoder::Delay(unsigned ms) {
  Flush();  // what came before is seen before the wait
  local_.Delay(ms);
}

}  // namespace ansi
