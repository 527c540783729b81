// One animation frame of the intro: the stars step on the screen, then the background picture
// is copied into the back buffer, a solid cube rotating in three axes is drawn above the logo
// with flat faces shaded by depth, the music level bars are added, and the finished buffer
// goes to the screen. Per frame the cube uses integer arithmetic only.
#pragma once

#include <cstdint>

#include "vga/vga.h"

namespace intro {

struct Vertex {
  int16_t x, y, z;
};
extern const Vertex cubeVertices[8];
extern const uint8_t cubeFaces[6][4];
constexpr int16_t cubeCenterX = 155;
constexpr int16_t cubeCenterY = 36;

// The frame's state, all of it.
struct CubeState {
  // The background (logo and current page text), and the buffer each frame is composed in
  // (from vga::AllocateImage: a reset frees it).
  vga::Segment picture = nullptr;
  vga::Segment backBuffer = nullptr;
  // 128 * sin(i * pi / 128), to the nearest integer, built by InitCube.
  int16_t sinTable[256] = {};
  uint8_t angleX = 100, angleY = 100, angleZ = 100;
  int16_t screenX[8] = {}, screenY[8] = {}, depthZ[8] = {};
  int16_t faceDepth[6] = {};
  uint8_t faceOrder[6] = {};
  // Rows a FillQuad left alone because only one of their two slots was set (a face seen
  // edge-on).
  uint32_t quadRowsWithOneSlot = 0;
  // FillQuad's row table: two slots per row, with a mark of which slots a fill set.
  int16_t rowSlot[200][2] = {};
  bool rowSet[200][2] = {};
};
extern CubeState cube;
// Everything back as at program start; the back buffer is freed.
void ResetCube();

inline int16_t SinOf(int a) {
  return cube.sinTable[a & 0xFF];
}
// A quarter-turn-shifted lookup taken modulo 255, not 256: 63 gives entry 0, 64 entry 1.
inline int16_t ShiftedSinOf(int a) {
  return cube.sinTable[((a & 0xFF) + 192) % 255];
}

// Builds the sine table, sets palette entries 1-63 (the cube's and the stars' ramp), the
// angles to 100 and the projected positions to 0.
void InitCube();
// StepStars over the whole screen, then RenderCubeFrame at the cube's place.
void FrameStep();
// Waits for the retrace, composes one frame with the cube centred at (cx, cy) and shows it.
void RenderCubeFrame(int16_t cx, int16_t cy);

// The parts of a frame, for tests and benchmarks.
void CopyImage(const uint8_t* source, uint8_t* destination);  // 64000 bytes
// Rotates and projects the eight vertices with the current angles (screenX/Y, depthZ).
void ProjectVertices(int16_t cx, int16_t cy);
// faceDepth and faceOrder for every face, sorted ascending.
void ComputeFaceDepths();
// The three nearest faces into backBuffer, farthest of them first, colour depth + 25.
void DrawNearestFaces();
void AdvanceAngles();

// Fills the four-cornered polygon into backBuffer, row by row.
void FillQuad(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3,
              int16_t y3, uint8_t colour);
// Nothing when x1 or x2 is 0; otherwise x from the smaller - 1 to the larger (unsigned).
void FillSpan(uint16_t x1, uint16_t x2, uint16_t y, uint8_t colour, vga::Segment target);
// Quicksort of faceDepth[lo..hi] ascending, faceOrder moving along.
void SortFaces(int lo, int hi);

}  // namespace intro
