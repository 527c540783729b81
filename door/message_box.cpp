/*
 * Draws a framed text box on the local console, starting from the current cursor position. The
 * animated way grows a three-column strip upwards and then widens it on both sides; the plain way
 * writes whole rows. Both end with the text in the middle, then the optional tones and key wait.
 */
#include "door/message_box.h"

#include <string>

#include "console/console.h"
#include "platform/pc/pc.h"

namespace door {
namespace {

void Put(int x, int y, std::string_view s) {
  console::GotoXY(x, y);
  console::Write(s);
}

}  // namespace

void MessageBox(uint8_t right, uint8_t bottom, bool animate, bool beep, bool waitKey,
                std::string_view text, uint8_t frameColor, uint8_t frameBackground,
                uint8_t textColor) {
  const int left = console::WhereX();
  const int top = console::WhereY();
  console::SetTextColor(frameColor);
  console::SetTextBackground(frameBackground);
  const int cx = left + (right - left) / 2;
  if (animate) {
    Put(cx - 1, bottom, "\xC8\xCD\xBC");
    Put(cx - 1, bottom - 1, "\xC9\xCD\xBB");
    for (int k = bottom - top - 2; k >= 0; --k) {
      Put(cx - 1, top + k, "\xC9\xCD\xBB");
      Put(cx - 1, top + k + 1, "\xBA \xBA");
      console::Delay(10);
    }
    // The corners end m + 1 columns from cx. From column 10 to 70, cx is 40 and m is 28, so they
    // stand at 11 and 69. A box too narrow for m to reach 1 keeps only the strip.
    const int m = (right - left - 3) / 2;
    for (int j = 1; j <= m; ++j) {
      for (int r = top; r <= bottom; ++r) {
        bool edge = r == top || r == bottom;
        Put(cx + j, r, edge ? "\xCD" : " ");
        Put(cx - j, r, edge ? "\xCD" : " ");
        Put(cx + j + 1, r, r == top ? "\xBB" : r == bottom ? "\xBC" : "\xBA");
        Put(cx - j - 1, r, r == top ? "\xC9" : r == bottom ? "\xC8" : "\xBA");
      }
      console::Delay(15);
    }
  } else {
    // The test keeps a negative width from turning into a huge unsigned count.
    const size_t inner = right > left + 1 ? static_cast<size_t>(right - left - 1) : 0;
    for (int r = top; r <= bottom; ++r) {
      std::string row;
      if (r == top) {
        row = "\xC9" + std::string(inner, '\xCD') + "\xBB";
      } else if (r == bottom) {
        row = "\xC8" + std::string(inner, '\xCD') + "\xBC";
      } else {
        row = "\xBA" + std::string(inner, ' ') + "\xBA";
      }
      Put(left, r, row);
    }
  }
  console::SetTextColor(textColor);
  Put(cx - static_cast<int>(text.size() / 2), top + (bottom - top) / 2, text);
  if (beep) {
    for (unsigned f = 500; f <= 1990; f += 10) {
      console::Sound(f);
      console::Delay(1);
    }
    console::NoSound();
  }
  if (waitKey) {
    console::ReadKey();
  }
}

}  // namespace door
