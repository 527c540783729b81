/*
 * Composes each intro frame in the back buffer and copies it to the screen whole. The current
 * angles turn the cube's vertices into screen positions and depths, the depths put the faces in
 * order, and the three nearest are filled as polygons over a fresh copy of the background. Each
 * stage leaves its results in globals for the next, so the stages must run in the order
 * RenderCubeFrame gives them. InitCube must come first, and picture and backBuffer must point to
 * images before a frame is drawn.
 */
#include "intro/cube.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "vga/music.h"
#include "vga/stars.h"

namespace intro {

vga::Segment picture = nullptr;
vga::Segment backBuffer = nullptr;

int16_t sinTable[256];

const Vertex cubeVertices[8] = {{-21, -21, -21}, {-21, -21, 21}, {21, -21, 21}, {21, -21, -21},
                                {-21, 21, -21},  {-21, 21, 21},  {21, 21, 21},  {21, 21, -21}};
// Each face lists its corners in order around its outline, because FillQuad joins each corner to
// the next and the last to the first. Any other order would make the edges cross.
const uint8_t cubeFaces[6][4] = {{0, 4, 5, 1}, {0, 3, 7, 4}, {0, 1, 2, 3},
                                 {4, 5, 6, 7}, {7, 6, 2, 3}, {1, 2, 6, 5}};

uint8_t angleX = 100, angleY = 100, angleZ = 100;
int16_t screenX[8], screenY[8], depthZ[8];
int16_t faceDepth[6];
uint8_t faceOrder[6];
uint32_t quadRowsWithOneSlot = 0;

namespace {

// The polygon fill's row table: two slots per row, with a mark of which slots a fill set.
int16_t rowSlot[200][2];
bool rowSet[200][2];

void StoreSlot(int y, int slot, int x) {
  if (y < 0 || y > 199) return;  // outside the table: not supported, so not stored
  rowSlot[y][slot] = static_cast<int16_t>(x);
  rowSet[y][slot] = true;
}

}  // namespace

void InitCube() {
  for (int i = 0; i < 256; ++i) {
    sinTable[i] = static_cast<int16_t>(std::lround(128.0 * std::sin(i * std::numbers::pi / 128.0)));
  }
  for (int i = 1; i <= 63; ++i) {
    // The drawn faces use colours 25 to 46, where blue climbs from 5 to 26, so a nearer face is
    // brighter.
    vga::SetDacColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i / 20),
                     static_cast<uint8_t>(i / 20), static_cast<uint8_t>(i - 20));
  }
  angleX = angleY = angleZ = 100;
  for (int v = 0; v < 8; ++v) screenX[v] = screenY[v] = 0;
}

void CopyImage(const uint8_t* source, uint8_t* destination) {
  std::memcpy(destination, source, vga::kImageBytes);
}

void ProjectVertices(int16_t cx, int16_t cy) {
  const int sy = SinOf(angleY), py = ShiftedSinOf(angleY);
  const int sz = SinOf(angleZ), pz = ShiftedSinOf(angleZ);
  const int sx = SinOf(angleX), px = ShiftedSinOf(angleX);
  for (int v = 0; v < 8; ++v) {
    const int x = cubeVertices[v].x, y = cubeVertices[v].y, z = cubeVertices[v].z;
    // C++ division truncates toward zero, as the rotation needs.
    const int x1 = (x * py - z * sy) / 128;
    // The turns are chained: y1 and x2 use the truncated x1, and y2 and z2 use the truncated y1
    // and z1. Regrouping the products would round differently and could shift a vertex by a pixel.
    const int y1 = (y * pz - sz * x1) / 128;
    const int z1 = (x * sy + z * py) / 128;
    const int x2 = (y * sz + pz * x1) / 128;
    const int y2 = (sx * z1 + px * y1) / 128;
    const int z2 = (px * z1 - sx * y1) / 128;
    // The eye sits at depth 150 looking toward negative depth.
    screenX[v] = static_cast<int16_t>(cx + (-x2 * 150) / (z2 - 150));
    // The divisor stays negative, as a vertex is at most about 37 from the centre. At depth 21 it
    // is -129 and an offset of 21 becomes 24 pixels; at depth -21 it is -171 and gives 18.
    screenY[v] = static_cast<int16_t>(cy + (-y2 * 150) / (z2 - 150));
    depthZ[v] = static_cast<int16_t>(z2);
  }
}

void ComputeFaceDepths() {
  for (int f = 0; f < 6; ++f) {
    int sum = 0;
    for (int c = 0; c < 4; ++c) sum += depthZ[cubeFaces[f][c]];
    faceDepth[f] = static_cast<int16_t>(sum / 4);
    faceOrder[f] = static_cast<uint8_t>(f);
  }
  SortFaces(0, 5);
}

void DrawNearestFaces() {
  // A larger depth is nearer, so the ascending order ends with the nearest faces, and drawing
  // those last lets them cover the others. A cube never shows more than three faces at once.
  for (int k = 3; k <= 5; ++k) {
    const uint8_t* face = cubeFaces[faceOrder[k]];
    FillQuad(screenX[face[0]], screenY[face[0]], screenX[face[1]], screenY[face[1]],
             screenX[face[2]], screenY[face[2]], screenX[face[3]], screenY[face[3]],
             static_cast<uint8_t>(faceDepth[k] + 25));
  }
}

void AdvanceAngles() {
  angleX = static_cast<uint8_t>(angleX + 3);
  angleY = static_cast<uint8_t>(angleY + 3);
  angleZ = static_cast<uint8_t>(angleZ - 2);
}

void RenderCubeFrame(int16_t cx, int16_t cy) {
  vga::WaitRetrace();
  // The fresh copy also wipes the previous frame's cube and bars.
  CopyImage(picture, backBuffer);
  ProjectVertices(cx, cy);
  ComputeFaceDepths();
  DrawNearestFaces();
  AdvanceAngles();
  {
    vga::LevelBarsSection section;  // both groups from one reading of the levels
    vga::DrawLevelBars(237, 83, backBuffer, 70, vga::BarDirection::kLeftward);
    vga::DrawLevelBars(71, 83, backBuffer, 70, vga::BarDirection::kRightward);
  }
  CopyImage(backBuffer, vga::Screen());
}

void FrameStep() {
  vga::StepStars(0, 0, 319, 199);
  RenderCubeFrame(cubeCenterX, cubeCenterY);
}

void SortFaces(int lo, int hi) {
  // A copy, because the swaps below may move the pivot's own entry.
  const int16_t pivot = faceDepth[(lo + hi) / 2];
  int i = lo, j = hi;
  do {
    while (faceDepth[i] < pivot) ++i;
    while (pivot < faceDepth[j]) --j;
    // Equal indexes count too: the swap then changes nothing, but both indexes move on and the
    // loop can end.
    if (i <= j) {
      std::swap(faceDepth[i], faceDepth[j]);
      std::swap(faceOrder[i], faceOrder[j]);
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
  // Marks from earlier fills are still in the table. Clearing top to bottom is enough, as no edge
  // stores a row outside that range.
  for (int y = top; y <= bottom; ++y) rowSet[y][0] = rowSet[y][1] = false;
  for (int e = 0; e < 4; ++e) {
    const int xa = xs[e], ya = ys[e];
    const int xb = xs[(e + 1) % 4], yb = ys[(e + 1) % 4];
    // A level edge would divide by zero below, so it only puts its first corner in slot 0, where a
    // later rising edge may replace it.
    if (ya == yb) {
      StoreSlot(ya, 0, xa);
      continue;
    }
    const int slot = ya < yb ? 1 : 0;  // edges running down the screen fill slot 1
    const int step = ya < yb ? 1 : -1;
    // Both end rows are stored. The edge from (100, 30) to (110, 40) puts 100 + 5 * 10 / 10 = 105
    // in row 35.
    for (int y = ya;; y += step) {
      StoreSlot(y, slot, xa + ((y - ya) * (xb - xa)) / (yb - ya));
      if (y == yb) break;
    }
  }
  for (int y = top; y <= bottom; ++y) {
    // A row that got only one slot (a face seen edge-on) is left alone.
    if (!rowSet[y][0] || !rowSet[y][1]) {
      ++quadRowsWithOneSlot;
      continue;
    }
    FillSpan(static_cast<uint16_t>(rowSlot[y][0]), static_cast<uint16_t>(rowSlot[y][1]),
             static_cast<uint16_t>(y), colour, backBuffer);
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
