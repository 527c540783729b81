// The starfield: single-pixel stars in layers of different speed, drawn straight into video
// memory and only on pixels that are colour 0 at that moment, so they show through the black
// background and never cover the picture.
#pragma once

#include <cstdint>

namespace vga {

constexpr int kStarCapacity = 500;

// The starfield's state, all of it; the arrays are indexed 1 to starCount (entry 0 is unused).
struct StarField {
  int16_t starX[kStarCapacity + 1] = {};
  int16_t starY[kStarCapacity + 1] = {};
  int16_t starSpeed[kStarCapacity + 1] = {};
  uint16_t starColor[kStarCapacity + 1] = {};
  bool starDrawn[kStarCapacity + 1] = {};
  int16_t starCount = 0;
  int16_t starMode = 0;     // 1 left, 2 right, 3 up, 4 down-left; any other value: still
  uint32_t randomSeed = 0;  // Random's generator
};
extern StarField stars;
// Everything back as at program start: no stars, none drawn, Random at its first value.
void ResetStars();

// Sets up count stars (at most 500) in layers 1..layers moving in mode, with colours
// (colourLow - 1) + random(colourHigh - colourLow).
void InitStars(int16_t layers, int16_t count, int16_t mode, int16_t colourLow, int16_t colourHigh);
// Erases, moves and redraws every star once, drawing only inside the window.
void StepStars(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);

// The pseudo-random generator: a uniform integer 0..n-1 (0 when n < 1). Not seeded from the
// clock, so every run starts from the same pattern.
int16_t Random(int16_t n);
void SetRandomSeed(uint32_t seed);

}  // namespace vga
