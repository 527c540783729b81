#include "intro/font.h"

#include <cstring>

#include "intro/cube.h"
#include "vga/test_support.h"

namespace {

class FontTest : public vga_test::Mode13Test {
 protected:
  void SetUp() override {
    Mode13Test::SetUp();
    // Allocated by the first test that gets here and then kept, as the pointer is static.
    if (image == nullptr) image = vga::AllocateImage();
    std::memset(image, 0, vga::kSegmentBytes);
  }
  static vga::Segment image;
};
vga::Segment FontTest::image = nullptr;

bool SameCell(vga::Segment a, uint16_t ax, vga::Segment b, uint16_t bx, uint16_t y) {
  for (int row = 0; row < 16; ++row) {
    if (std::memcmp(a + (y + row) * 320 + ax, b + (y + row) * 320 + bx, 16) != 0) return false;
  }
  return true;
}

TEST_F(FontTest, CharacterMapCells) {
  struct Case {
    char ch;
    int cell;
  } cases[] = {{'A', 0},  {'t', 19}, {'U', 20}, {'?', 26}, {'!', 27}, {'1', 28},
               {'0', 37}, {'.', 38}, {',', 39}, {':', 40}, {'+', 41}, {'-', 42},
               {'/', 43}, {'(', 44}, {')', 45}, {'$', 46}, {' ', -1}, {'#', -1}};
  for (const Case& c : cases) EXPECT_EQ(intro::GlyphCell(c.ch), c.cell) << c.ch;
}

TEST_F(FontTest, EveryGlyphIsDrawnInTheFontColours) {
  // The map has 20 + 20 + 7 = 47 characters, so the last cell looked at is 46, the '$'.
  for (int cell = 0; cell < 47; ++cell) {
    const uint8_t* source = intro::fontSheet + (cell / 20) * 16 * 320 + (cell % 20) * 16;
    int lit = 0;
    for (int row = 0; row < 16; ++row) {
      for (int column = 0; column < 16; ++column) {
        const uint8_t c = source[row * 320 + column];
        if (c != 0) {
          ++lit;
          EXPECT_GE(c, 211) << "cell " << cell;
        }
      }
    }
    EXPECT_GT(lit, 10) << "cell " << cell;
  }
}

TEST_F(FontTest, LowerAndUpperCaseLookAlike) {
  intro::DrawTextLine("thiz", 4, 0, 10, image, false, 2);
  intro::DrawTextLine("THIZ", 4, 0, 40, image, false, 2);
  for (uint16_t x = 0; x < 64; x += 16) {
    for (int row = 0; row < 16; ++row) {
      ASSERT_EQ(0, std::memcmp(image + (10 + row) * 320 + x, image + (40 + row) * 320 + x, 16));
    }
  }
}

TEST_F(FontTest, GlyphsAreOpaqueAndASpaceClearsTheCell) {
  // The value 99 lies below 211, the lowest font colour, so a 99 left in the cell can only be old
  // background.
  std::memset(image, 99, vga::kImageBytes);
  intro::DrawGlyph('.', 32, 100, image);
  // The dot's cell background is copied too: no 99 is left inside the cell.
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      ASSERT_NE(image[(100 + row) * 320 + 32 + column], 99);
    }
  }
  // Row 99 is just above the cell and x 48 = 32 + 16 just right of it; both must keep the old
  // value.
  EXPECT_EQ(image[99 * 320 + 32], 99);
  EXPECT_EQ(image[100 * 320 + 48], 99);
  intro::DrawGlyph(' ', 32, 100, image);
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      ASSERT_EQ(image[(100 + row) * 320 + 32 + column], 0);
    }
  }
}

TEST_F(FontTest, TwentyCharactersFillTheWidth) {
  intro::DrawTextLine("ABCDEFGHIJKLMNOPQRST", 20, 0, 149, image, false, 2);
  vga::Segment single = vga::AllocateImage();
  // The twentieth character starts at 19 * 16 = 304.
  intro::DrawGlyph('T', 304, 149, single);
  EXPECT_TRUE(SameCell(image, 304, single, 304, 149));  // the last cell ends at x 319
  EXPECT_EQ(image[165 * 320], 0);                       // nothing below the 16 rows
  vga::FreeImage(single);
}

TEST_F(FontTest, PacingOneMovesTheCubeWithTheText) {
  intro::ResetCube();
  intro::cube.picture = image;
  intro::cube.backBuffer = vga::AllocateImage();
  intro::InitCube();
  const uint8_t* screen = vga::Screen();
  int lastCentre = -1;
  for (uint16_t i = 0; i < 4; ++i) {
    const uint16_t x = static_cast<uint16_t>(64 + 16 * i);
    intro::DrawTextLine("A", 1, x, 149, image, true, 1);
    // The cube's vertices sit around this character's x.
    int sum = 0;
    for (int v = 0; v < 8; ++v) sum += intro::cube.screenX[v];
    const int centre = sum / 8;
    EXPECT_NEAR(centre, x, 3);
    if (lastCentre >= 0) {
      EXPECT_NEAR(centre - lastCentre, 16, 4);
    }
    lastCentre = centre;
    EXPECT_NE(screen[36 * 320 + x], 0);
  }
  intro::ResetCube();
}

}  // namespace
