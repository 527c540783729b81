#include "intro/cube.h"

#include <cstring>

#include "platform/vgahw/vgahw.h"
#include "vga/test_support.h"

namespace {

class CubeTest : public vga_test::Mode13Test {
 protected:
  void SetUp() override {
    Mode13Test::SetUp();
    intro::ResetCube();
    std::memset(picture, 0, sizeof picture);
    intro::cube.picture = picture;
    intro::cube.backBuffer = vga::AllocateImage();
    intro::InitCube();
  }
  void TearDown() override { intro::ResetCube(); }
  alignas(vga::kSegmentAlignment) static uint8_t picture[vga::kSegmentBytes];
};
alignas(vga::kSegmentAlignment) uint8_t CubeTest::picture[vga::kSegmentBytes];

TEST_F(CubeTest, SineTableAndTheShiftedLookup) {
  EXPECT_EQ(intro::cube.sinTable[0], 0);
  EXPECT_EQ(intro::cube.sinTable[1], 3);
  EXPECT_EQ(intro::cube.sinTable[32], 91);  // 90.51 rounds up
  EXPECT_EQ(intro::cube.sinTable[64], 128);
  EXPECT_EQ(intro::cube.sinTable[192], -128);
  EXPECT_EQ(intro::SinOf(256 + 64), 128);
  EXPECT_EQ(intro::ShiftedSinOf(63), 0);  // entry (63 + 192) mod 255 = 0
  EXPECT_EQ(intro::ShiftedSinOf(64), 3);  // entry 1, not 0: modulo 255
  EXPECT_EQ(intro::ShiftedSinOf(0), -128);
}

TEST_F(CubeTest, InitCubeSetsTheBlueRamp) {
  const vgahw::Rgb c1 = vgahw::DacEntry(1), c25 = vgahw::DacEntry(25), c63 = vgahw::DacEntry(63);
  EXPECT_EQ(c1.red, 0);
  EXPECT_EQ(c1.blue, 45);  // (1 - 20) as a byte, low six bits
  EXPECT_EQ(c25.red, 1);
  EXPECT_EQ(c25.green, 1);
  EXPECT_EQ(c25.blue, 5);
  EXPECT_EQ(c63.red, 3);
  EXPECT_EQ(c63.blue, 43);
  EXPECT_EQ(intro::cube.angleX, 100);
  EXPECT_EQ(intro::cube.angleZ, 100);
}

// Worked out by hand from the rotation formulas, truncating every division toward zero.
TEST_F(CubeTest, ProjectedVerticesForChosenAngles) {
  struct Case {
    uint8_t angle;  // all three angles
    int vertex;
    int16_t x, y, depth;
  } cases[] = {
      // S = 0, P = -128: the rotation gives the vertex itself.
      {0, 0, 137, 18, -21},  // 155 + 3150 / -171 = 155 - 18
      {0, 1, 131, 12, 21},   // 3150 / -129 = -24
      {0, 2, 179, 12, 21},
      {0, 6, 179, 60, 21},
      // S = 128, P = 3: Z2 = -2497 / 128 = -19 (not -20), 3000 / 169 = 17.
      {64, 6, 172, 54, -19},
      {64, 0, 133, 12, 19},  // 3000 / -131 = -22, 3150 / -131 = -24
  };
  for (const Case& c : cases) {
    intro::cube.angleX = intro::cube.angleY = intro::cube.angleZ = c.angle;
    intro::ProjectVertices(intro::cubeCenterX, intro::cubeCenterY);
    EXPECT_EQ(intro::cube.screenX[c.vertex], c.x) << int(c.angle) << " " << c.vertex;
    EXPECT_EQ(intro::cube.screenY[c.vertex], c.y) << int(c.angle) << " " << c.vertex;
    EXPECT_EQ(intro::cube.depthZ[c.vertex], c.depth) << int(c.angle) << " " << c.vertex;
  }
}

TEST_F(CubeTest, MotionRepeatsAfter256FramesAndStaysInItsBox) {
  int16_t firstX[8], firstY[8];
  const uint32_t quadRowsCheckStart = intro::cube.quadRowsWithOneSlot;
  for (int frame = 0; frame <= 256; ++frame) {
    intro::ProjectVertices(intro::cubeCenterX, intro::cubeCenterY);
    intro::ComputeFaceDepths();
    intro::DrawNearestFaces();
    if (frame == 0) {
      std::memcpy(firstX, intro::cube.screenX, sizeof firstX);
      std::memcpy(firstY, intro::cube.screenY, sizeof firstY);
    }
    for (int v = 0; v < 8; ++v) {
      EXPECT_GE(intro::cube.screenX[v], 118);
      EXPECT_LE(intro::cube.screenX[v], 192);
      EXPECT_GE(intro::cube.screenY[v], 0);
      EXPECT_LE(intro::cube.screenY[v], 72);
    }
    for (int k = 3; k <= 5; ++k) {
      EXPECT_GE(intro::cube.faceDepth[k], 0);
      EXPECT_LE(intro::cube.faceDepth[k], 21);
    }
    intro::AdvanceAngles();
    if (frame == 255) {
      EXPECT_EQ(intro::cube.angleX, 100);
      EXPECT_EQ(intro::cube.angleY, 100);
      EXPECT_EQ(intro::cube.angleZ, 100);
    }
  }
  // Frame 256 was projected with the angles of frame 0.
  EXPECT_EQ(0, std::memcmp(firstX, intro::cube.screenX, sizeof firstX));
  EXPECT_EQ(0, std::memcmp(firstY, intro::cube.screenY, sizeof firstY));
  // Every row of every drawn face got both of its slots.
  EXPECT_EQ(intro::cube.quadRowsWithOneSlot, quadRowsCheckStart);
}

TEST_F(CubeTest, FillSpanReachesOnePixelLeftOfItsSmallerEnd) {
  struct Case {
    uint16_t x1, x2;
    int from, to;  // filled columns, from > to: nothing
  } cases[] = {
      {150, 140, 139, 150}, {140, 150, 139, 150}, {0, 140, 1, 0},
      {140, 0, 1, 0},       {5, 5, 4, 5},         {1, 319, 0, 319},
  };
  for (const Case& c : cases) {
    vga::Segment row = intro::cube.backBuffer;
    std::memset(row, 0, vga::kSegmentBytes);
    intro::FillSpan(c.x1, c.x2, 7, 33, row);
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= c.from && x <= c.to;
      ASSERT_EQ(row[7 * 320 + x], inside ? 33 : 0) << c.x1 << "," << c.x2 << " at " << x;
    }
    EXPECT_EQ(row[6 * 320 + 140], 0);
    EXPECT_EQ(row[8 * 320 + 140], 0);
  }
  // A span past the segment's end goes on at its start, as 16-bit offsets do: row 204
  // starts at 65280, so columns 249-260 are offsets 65529-65535 and 0-4.
  vga::Segment segment = intro::cube.backBuffer;
  std::memset(segment, 0, vga::kSegmentBytes);
  intro::FillSpan(260, 250, 204, 33, segment);
  for (int offset = 65520; offset < 65536; ++offset)
    EXPECT_EQ(segment[offset], offset >= 65529 ? 33 : 0) << offset;
  for (int offset = 0; offset < 8; ++offset)
    EXPECT_EQ(segment[offset], offset <= 4 ? 33 : 0) << offset;
}

// Counts over the visible 64000 bytes only, not the rest of the segment.
int CountColour(const uint8_t* image, uint8_t colour) {
  int n = 0;
  for (int i = 0; i < vga::kImageBytes; ++i) n += image[i] == colour;
  return n;
}

TEST_F(CubeTest, FillQuadFillsTheRowsBetweenItsCorners) {
  // An axis-aligned square from (10,10) to (20,20): eleven rows of x 9..20.
  intro::FillQuad(10, 10, 20, 10, 20, 20, 10, 20, 40);
  EXPECT_EQ(CountColour(intro::cube.backBuffer, 40), 11 * 12);
  EXPECT_EQ(intro::cube.backBuffer[10 * 320 + 9], 40);
  EXPECT_EQ(intro::cube.backBuffer[20 * 320 + 20], 40);
  EXPECT_EQ(intro::cube.backBuffer[21 * 320 + 15], 0);
  // A diamond: rows 30..50, widest in the middle.
  intro::FillQuad(100, 30, 110, 40, 100, 50, 90, 40, 41);
  EXPECT_EQ(intro::cube.backBuffer[40 * 320 + 89], 41);
  EXPECT_EQ(intro::cube.backBuffer[40 * 320 + 110], 41);
  EXPECT_EQ(intro::cube.backBuffer[40 * 320 + 111], 0);
  EXPECT_EQ(intro::cube.backBuffer[30 * 320 + 99], 41);
  EXPECT_EQ(intro::cube.backBuffer[29 * 320 + 100], 0);
}

TEST_F(CubeTest, EdgeOnFaceDrawsNothingAndCornersOffTheTableAreSkipped) {
  const uint32_t before = intro::cube.quadRowsWithOneSlot;
  intro::FillQuad(10, 60, 30, 60, 50, 60, 70, 60, 42);  // all corners on one row
  EXPECT_EQ(CountColour(intro::cube.backBuffer, 42), 0);
  EXPECT_GT(intro::cube.quadRowsWithOneSlot, before);
  intro::FillQuad(10, -20, 30, -20, 30, 5, 10, 5, 43);  // rows above 0 are not stored
  EXPECT_EQ(intro::cube.backBuffer[3 * 320 + 20], 43);
}

TEST_F(CubeTest, SortFacesOrdersDepthsAndCarriesTheFaceNumbers) {
  const int16_t cases[][6] = {
      {5, -3, 9, 0, 9, 2}, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}, {7, 7, 7, 7, 7, 7}};
  for (const auto& depths : cases) {
    for (int f = 0; f < 6; ++f) {
      intro::cube.faceDepth[f] = depths[f];
      intro::cube.faceOrder[f] = static_cast<uint8_t>(f);
    }
    intro::SortFaces(0, 5);
    for (int k = 0; k < 6; ++k) {
      if (k > 0) {
        EXPECT_LE(intro::cube.faceDepth[k - 1], intro::cube.faceDepth[k]);
      }
      EXPECT_EQ(intro::cube.faceDepth[k], depths[intro::cube.faceOrder[k]]);
    }
  }
}

TEST_F(CubeTest, FrameCoversThePictureOnlyInTheBackBuffer) {
  std::memset(intro::cube.picture, 200, vga::kImageBytes);
  intro::RenderCubeFrame(intro::cubeCenterX, intro::cubeCenterY);
  for (int i = 0; i < vga::kImageBytes; ++i) ASSERT_EQ(intro::cube.picture[i], 200);
  // The cube's centre shows a face colour, on the screen too.
  const uint8_t centre = intro::cube.backBuffer[36 * 320 + 155];
  EXPECT_GE(centre, 25);
  EXPECT_LE(centre, 46);
  EXPECT_EQ(vga::Screen()[36 * 320 + 155], centre);
  EXPECT_EQ(vga::Screen()[150 * 320 + 10], 200);
  EXPECT_EQ(intro::cube.angleX, 103);
  EXPECT_EQ(intro::cube.angleZ, 98);
}

}  // namespace
