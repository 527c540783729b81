// The text console on the PC stand-in's screen model. The console keeps its own cursor
// (window-relative) and mirrors it into the hardware cursor after every change.
#include "console/console.h"

#include <algorithm>

#include "platform/pc/pc.h"

namespace console {
namespace {

constexpr uint8_t kStartAttr = 7;  // what the screen held when the program started

// The window in 1-based screen coordinates.
int winLeft = 1, winTop = 1, winRight = 80, winBottom = 25;
int curX = 1, curY = 1;  // window-relative, 1-based
uint8_t textAttr = kStartAttr;
uint16_t textMode = kC80;
bool pendingScan = false;
uint8_t scanCode = 0;

void SyncCursor() {
  pc::SetCursorPosition(winLeft + curX - 2, winTop + curY - 2);
}

void FillRow(int screenRow, int fromColumn, int toColumn, uint8_t attr) {
  if (fromColumn > toColumn) return;
  std::fill_n(pc::VideoRow(screenRow - 1) + fromColumn - 1, toColumn - fromColumn + 1,
              pc::Cell{' ', attr});
}

// The window's part of a row, copied as one block (scrolling moves whole screens of art).
void CopyRow(int fromRow, int toRow) {
  const int width = winRight - winLeft + 1;
  std::copy_n(pc::VideoRow(fromRow - 1) + winLeft - 1, width,
              pc::VideoRow(toRow - 1) + winLeft - 1);
}

// Rows firstRow..winBottom move up one; a blank row enters at the bottom.
void ShiftUp(int firstRow) {
  for (int r = firstRow; r < winBottom; ++r) CopyRow(r + 1, r);
  FillRow(winBottom, winLeft, winRight, textAttr);
}

// Rows firstRow..winBottom move down one (the last is lost); firstRow becomes blank.
void ShiftDown(int firstRow) {
  for (int r = winBottom; r > firstRow; --r) CopyRow(r - 1, r);
  FillRow(firstRow, winLeft, winRight, textAttr);
}

void LineFeed() {
  if (curY < WindowHeight()) {
    ++curY;
  } else {
    ShiftUp(winTop);
  }
}

void ResetWindow() {
  winLeft = 1;
  winTop = 1;
  winRight = pc::VideoColumns();
  winBottom = pc::VideoRows();
  curX = 1;
  curY = 1;
}

// The video memory may have changed size behind the console's back (a BIOS mode set by
// another layer): a window that no longer fits becomes the whole screen.
void Fit() {
  if (winRight > pc::VideoColumns() || winBottom > pc::VideoRows()) ResetWindow();
}

void WriteOne(uint8_t ch) {
  pc::CopyConsoleOutput(ch);
  switch (ch) {
    case '\r':
      curX = 1;
      break;
    case '\n':
      LineFeed();
      break;
    case '\b':
      if (curX > 1) --curX;
      break;
    case 7:
      pc::Beep();
      break;
    default:
      pc::VideoCell(winLeft + curX - 2, winTop + curY - 2) = {ch, textAttr};
      if (++curX > WindowWidth()) {
        curX = 1;
        LineFeed();
      }
  }
}

}  // namespace

int WindowWidth() {
  return winRight - winLeft + 1;
}
int WindowHeight() {
  return winBottom - winTop + 1;
}

void InitConsole() {
  if (pc::VideoColumns() != 80 || pc::VideoRows() != 25) pc::SetVideoSize(80, 25);
  textMode = kC80;
  textAttr = kStartAttr;
  pendingScan = false;
  ResetWindow();
  SyncCursor();
}

void SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || x1 > x2 || x2 > pc::VideoColumns() || y1 < 1 || y1 > y2 || y2 > pc::VideoRows())
    return;
  winLeft = x1;
  winTop = y1;
  winRight = x2;
  winBottom = y2;
  curX = 1;
  curY = 1;
  SyncCursor();
}

void GotoXY(int x, int y) {
  Fit();
  if (x < 1 || x > WindowWidth() || y < 1 || y > WindowHeight()) return;
  curX = x;
  curY = y;
  SyncCursor();
}

int WhereX() {
  return curX;
}
int WhereY() {
  return curY;
}

uint8_t TextAttr() {
  return textAttr;
}
void SetTextAttr(uint8_t attr) {
  textAttr = attr;
}

void SetTextColor(uint8_t c) {
  textAttr = static_cast<uint8_t>((textAttr & 0x70) | (c & 0x0F) | (c >= 16 ? 0x80 : 0));
}

void SetTextBackground(uint8_t c) {
  textAttr = static_cast<uint8_t>((textAttr & 0x8F) | ((c & 7) << 4));
}

void ClearScreen() {
  Fit();
  for (int r = winTop; r <= winBottom; ++r) FillRow(r, winLeft, winRight, textAttr);
  curX = 1;
  curY = 1;
  SyncCursor();
}

void ClearToEol() {
  Fit();
  FillRow(winTop + curY - 1, winLeft + curX - 1, winRight, textAttr);
}

void InsertLine() {
  Fit();
  ShiftDown(winTop + curY - 1);
}

void DeleteLine() {
  Fit();
  ShiftUp(winTop + curY - 1);
}

void HideCursor() {
  pc::SetCursorType(kCursorHidden);
}
void ShowCursor() {
  pc::SetCursorType(kCursorUnderline);
}

void SetTextMode(uint16_t mode) {
  const uint16_t low = mode & 0xFF;
  const int columns = low == kBW40 || low == kC40 ? 40 : 80;
  const int rows = mode & kFont8x8 ? 50 : 25;
  pc::SetVideoSize(columns, rows);  // clears in the start attribute, as the BIOS does
  ShowCursor();                     // a mode set brings back the normal cursor
  textMode = static_cast<uint16_t>(mode & (kFont8x8 | 0xFF));
  textAttr = kStartAttr;
  ResetWindow();
  SyncCursor();
}

uint16_t CurrentTextMode() {
  return textMode;
}
int ScreenColumns() {
  return pc::VideoColumns();
}
int ScreenRows() {
  return pc::VideoRows();
}

void Write(uint8_t ch) {
  Fit();
  WriteOne(ch);
  SyncCursor();
}

void Write(std::string_view bytes) {
  Fit();
  for (char c : bytes) WriteOne(static_cast<uint8_t>(c));
  SyncCursor();
}

void WriteLine(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

void Delay(unsigned ms) {
  pc::Sleep(ms);
}
void Sound(unsigned hz) {
  pc::SpeakerOn(hz);
}
void NoSound() {
  pc::SpeakerOff();
}

bool KeyPressed() {
  return pendingScan || pc::KeyAvailable();
}

uint8_t ReadKey() {
  if (pendingScan) {
    pendingScan = false;
    return scanCode;
  }
  while (!pc::KeyAvailable()) pc::WaitForInput(-1);
  const uint16_t key = pc::PopKey();
  const uint8_t ascii = key & 0xFF;
  if (ascii == 0) {
    pendingScan = true;
    scanCode = static_cast<uint8_t>(key >> 8);
  }
  return ascii;
}

}  // namespace console
