#include "intro/cube.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "vga/music.h"
#include "vga/stars.h"

namespace intro {

const Vertex cubeVertices[8] = {{-21, -21, -21}, {-21, -21, 21}, {21, -21, 21}, {21, -21, -21},
                                {-21, 21, -21},  {-21, 21, 21},  {21, 21, 21},  {21, 21, -21}};
// Each face lists its corners in order around its outline, because FillQuad joins each corner to
// the next and the last to the first. Any other order would make the edges cross.
const uint8_t cubeFaces[6][4] = {{0, 4, 5, 1}, {0, 3, 7, 4}, {0, 1, 2, 3},
                                 {4, 5, 6, 7}, {7, 6, 2, 3}, {1, 2, 6, 5}};

CubeState cube;

void ResetCube() {
  vga::FreeImage(cube.backBuffer);
  cube = CubeState{};
}

namespace {

void StoreSlot(int y, int slot, int x) {
  if (y < 0 || y > 199) return;  // outside the table: not supported, so not stored
  cube.rowSlot[y][slot] = static_cast<int16_t>(x);
  cube.rowSet[y][slot] = true;
}

}  // namespace

void InitCube() {
  for (int i = 0; i < 256; ++i) {
    cube.sinTable[i] =
        static_cast<int16_t>(std::lround(128.0 * std::sin(i * std::numbers::pi / 128.0)));
  }
  for (int i = 1; i <= 63; ++i) {
    vga::SetDacColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i / 20),
                     static_cast<uint8_t>(i / 20), static_cast<uint8_t>(i - 20));
  }
  cube.angleX = cube.angleY = cube.angleZ = 100;
  for (int v = 0; v < 8; ++v) cube.screenX[v] = cube.screenY[v] = 0;
}

void CopyImage(const uint8_t* source, uint8_t* destination) {
  std::memcpy(destination, source, vga::kImageBytes);
}

void ProjectVertices(int16_t cx, int16_t cy) {
  const int sy = SinOf(cube.angleY), py = ShiftedSinOf(cube.angleY);
  const int sz = SinOf(cube.angleZ), pz = ShiftedSinOf(cube.angleZ);
  const int sx = SinOf(cube.angleX), px = ShiftedSinOf(cube.angleX);
  for (int v = 0; v < 8; ++v) {
    const int x = cubeVertices[v].x, y = cubeVertices[v].y, z = cubeVertices[v].z;
    // C++ division truncates toward zero, as the rotation needs.
    const int x1 = (x * py - z * sy) / 128;
    const int y1 = (y * pz - sz * x1) / 128;
    const int z1 = (x * sy + z * py) / 128;
    const int x2 = (y * sz + pz * x1) / 128;
    const int y2 = (sx * z1 + px * y1) / 128;
    const int z2 = (px * z1 - sx * y1) / 128;
    // The eye sits at depth 150 looking toward negative depth.
    cube.screenX[v] = static_cast<int16_t>(cx + (-x2 * 150) / (z2 - 150));
    cube.screenY[v] = static_cast<int16_t>(cy + (-y2 * 150) / (z2 - 150));
    cube.depthZ[v] = static_cast<int16_t>(z2);
  }
}

void ComputeFaceDepths() {
  for (int f = 0; f < 6; ++f) {
    int sum = 0;
    for (int c = 0; c < 4; ++c) sum += cube.depthZ[cubeFaces[f][c]];
    cube.faceDepth[f] = static_cast<int16_t>(sum / 4);
    cube.faceOrder[f] = static_cast<uint8_t>(f);
  }
  SortFaces(0, 5);
}

void DrawNearestFaces() {
  for (int k = 3; k <= 5; ++k) {
    const uint8_t* face = cubeFaces[cube.faceOrder[k]];
    FillQuad(cube.screenX[face[0]], cube.screenY[face[0]], cube.screenX[face[1]],
             cube.screenY[face[1]], cube.screenX[face[2]], cube.screenY[face[2]],
             cube.screenX[face[3]], cube.screenY[face[3]],
             static_cast<uint8_t>(cube.faceDepth[k] + 25));
  }
}

void AdvanceAngles() {
  cube.angleX = static_cast<uint8_t>(cube.angleX + 3);
  cube.angleY = static_cast<uint8_t>(cube.angleY + 3);
  cube.angleZ = static_cast<uint8_t>(cube.angleZ - 2);
}

void RenderCubeFrame(int16_t cx, int16_t cy) {
  vga::WaitRetrace();
  CopyImage(cube.picture, cube.backBuffer);
  ProjectVertices(cx, cy);
  ComputeFaceDepths();
  DrawNearestFaces();
  AdvanceAngles();
  {
    vga::LevelBarsSection section;  // both groups from one reading of the levels
    vga::DrawLevelBars(237, 83, cube.backBuffer, 70, vga::BarDirection::kLeftward);
    vga::DrawLevelBars(71, 83, cube.backBuffer, 70, vga::BarDirection::kRightward);
  }
  CopyImage(cube.backBuffer, vga::Screen());
}

void FrameStep() {
  vga::StepStars(0, 0, 319, 199);
  RenderCubeFrame(cubeCenterX, cubeCenterY);
}

void SortFaces(int lo, int hi) {
  const int16_t pivot = cube.faceDepth[(lo + hi) / 2];
  int i = lo, j = hi;
  do {
    while (cube.faceDepth[i] < pivot) ++i;
    while (pivot < cube.faceDepth[j]) --j;
    if (i <= j) {
      std::swap(cube.faceDepth[i], cube.faceDepth[j]);
      std::swap(cube.faceOrder[i], cube.faceOrder[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) SortFaces(lo, j);
  if (i < hi) SortFaces(i, hi);
}

void FillQuad(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3,
              int16_t y3, uint8_t colour) {
  const int xs[4] = {x0, x1, x2, x3};
  const int ys[4] = {y0, y1, y2, y3};
  int top = ys[0], bottom = ys[0];
  for (int c = 1; c < 4; ++c) {
    if (ys[c] < top) top = ys[c];
    if (ys[c] > bottom) bottom = ys[c];
  }
  if (top < 0) top = 0;
  if (bottom > 199) bottom = 199;
  for (int y = top; y <= bottom; ++y) cube.rowSet[y][0] = cube.rowSet[y][1] = false;
  for (int e = 0; e < 4; ++e) {
    const int xa = xs[e], ya = ys[e];
    const int xb = xs[(e + 1) % 4], yb = ys[(e + 1) % 4];
    if (ya == yb) {
      StoreSlot(ya, 0, xa);
      continue;
    }
    const int slot = ya < yb ? 1 : 0;  // edges running down the screen fill slot 1
    const int step = ya < yb ? 1 : -1;
    for (int y = ya;; y += step) {
      StoreSlot(y, slot, xa + ((y - ya) * (xb - xa)) / (yb - ya));
      if (y == yb) break;
    }
  }
  for (int y = top; y <= bottom; ++y) {
    // A row that got only one slot (a face seen edge-on) is left alone.
    if (!cube.rowSet[y][0] || !cube.rowSet[y][1]) {
      ++cube.quadRowsWithOneSlot;
      continue;
    }
    FillSpan(static_cast<uint16_t>(cube.rowSlot[y][0]), static_cast<uint16_t>(cube.rowSlot[y][1]),
             static_cast<uint16_t>(y), colour, cube.backBuffer);
  }
}

void FillSpan(uint16_t x1, uint16_t x2, uint16_t y, uint8_t colour, vga::Segment target) {
  if (x1 == 0 || x2 == 0) return;
  const uint16_t lo = x1 < x2 ? x1 : x2;
  const uint16_t hi = x1 < x2 ? x2 : x1;
  // The span reaches one pixel further left than its smaller end.
  const uint32_t start = vga::PixelOffset(static_cast<uint16_t>(lo - 1), y);
  // Both ends count: 140 and 150 fill columns 139 to 150, which is 12 pixels.
  const uint32_t length = hi - lo + 2u;
  if (start + length <= vga::kSegmentBytes) {  // one run of the segment: one fill
    std::memset(target + start, colour, length);
    return;
  }
  // x has 32 bits so that it can pass a hi of 65535 and end the loop.
  for (uint32_t x = lo - 1u; x <= hi; ++x)  // offsets wrap at the segment's end
    vga::PutPixel(static_cast<uint16_t>(x), y, target, colour);
}

}  // namespace intro
