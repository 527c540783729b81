#include "intro/font.h"

#include "intro/art.h"
#include "intro/cube.h"
#include "intro/intro.h"

namespace intro {

const uint8_t* const fontSheet = kFontSheetArt;

namespace {
constexpr std::string_view kCharacterMap =
    "ABCDEFGHIJKLMNOPQRST"
    "UVWXYZ?!1234567890.,"
    ":+-/()$";
}

int GlyphCell(char ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  if (ch == ' ') return -1;
  const size_t cell = kCharacterMap.find(ch);
  return cell == std::string_view::npos ? -1 : static_cast<int>(cell);
}

void DrawGlyph(char ch, uint16_t x, uint16_t y, vga::Segment target) {
  const int cell = GlyphCell(ch);
  const uint8_t* source = nullptr;
  if (cell >= 0) {
    // Cell rows come first, then the column: '?' is cell 26, so its top left pixel is 1 * 16 * 320
    // + 6 * 16 = 5216.
    source = fontSheet + (cell / 20) * glyphHeight * 320 + (cell % 20) * glyphWidth;
  }
  for (int row = 0; row < glyphHeight; ++row) {
    for (int column = 0; column < glyphWidth; ++column) {
      const uint8_t colour = source != nullptr ? source[row * 320 + column] : 0;
      vga::PutPixel(static_cast<uint16_t>(x + column), static_cast<uint16_t>(y + row), target,
                    colour);
    }
  }
}

void DrawTextLine(std::string_view text, uint8_t count, uint16_t x, uint16_t y, vga::Segment target,
                  bool animate, uint16_t pacing) {
  for (size_t i = 0; i < count; ++i) {
    // A count beyond the end of text draws spaces, which wipe the cells there.
    DrawGlyph(i < text.size() ? text[i] : ' ', x, y, target);
    if (animate) {
      if (pacing == 1) {
        RenderCubeFrame(static_cast<int16_t>(x), cubeCenterY);
      } else {
        PacedFrames(pacing);
      }
    }
    x = static_cast<uint16_t>(x + glyphWidth);
  }
}

}  // namespace intro
