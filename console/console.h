// The text console shared by both programs: the PC text screen with its window, attribute,
// wrap and scroll rules, text modes, delays, tones and the local keyboard with two-code
// extended keys. Everything here works on the screen model of platform/pc; nothing writes
// to a real terminal (the presenter shows the model).
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// BIOS text modes and the 8x8-font flag (3 + kFont8x8 gives 50 rows, as on VGA).
constexpr uint16_t kBW40 = 0;
constexpr uint16_t kC40 = 1;
constexpr uint16_t kBW80 = 2;
constexpr uint16_t kC80 = 3;
constexpr uint16_t kFont8x8 = 0x100;

// Cursor types (interrupt 10h function 01h: start and end scan line).
constexpr uint16_t kCursorHidden = 0x1400;     // no visible cursor
constexpr uint16_t kCursorUnderline = 0x0607;  // the normal underline

// Initial state: the mode found at program start (80x25 colour, attribute 7), whole-screen
// window, cursor at 1,1.
void InitConsole();

// Takes the rectangle when 1 <= x1 <= x2 <= columns and 1 <= y1 <= y2 <= rows and puts the
// cursor at its top left; otherwise changes nothing.
void SetWindow(int x1, int y1, int x2, int y2);
// Moves the cursor (1-based, window-relative); a position outside the window is ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();
int WindowWidth();  // the window's last column and row in window coordinates
int WindowHeight();

uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
// Bits 0-3 := c; bit 7 set when c >= 16, cleared otherwise.
void SetTextColor(uint8_t c);
// Bits 4-6 := low three bits of c.
void SetTextBackground(uint8_t c);

void ClearScreen();  // window filled with spaces in TextAttr, cursor to 1,1
void ClearToEol();   // cursor to the window's right edge; the cursor stays
void InsertLine();   // blank row at the cursor row, rows below move down
void DeleteLine();   // cursor row removed, blank row enters at the bottom

void SetTextMode(uint16_t mode);  // clears, resets the window, restores the start attribute
uint16_t CurrentTextMode();
int ScreenColumns();
int ScreenRows();

// Standard output: CR, LF, BS and BEL act; every other byte is shown as its glyph; wrap
// after the last column and scroll below the last row of the window.
void Write(uint8_t ch);
void Write(std::string_view bytes);
void WriteLine(std::string_view bytes);  // bytes, then CR LF

void HideCursor();  // cursor type kCursorHidden
void ShowCursor();  // cursor type kCursorUnderline

void Delay(unsigned ms);
void Sound(unsigned hz);
void NoSound();

// Local keyboard: an extended key comes as 0, then its scan code at the next ReadKey.
bool KeyPressed();
uint8_t ReadKey();  // waits (blocking, no busy loop)

}  // namespace console
