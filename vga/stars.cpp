/*
 * Keeps a field of stars in parallel arrays and moves it one step per call. InitStars fills in
 * position, speed and colour; StepStars then takes each star through erase, move and redraw, with
 * starDrawn carrying over whether the previous step left a pixel to erase. Both draw on one shared
 * Random sequence, so the field depends on the seed and on the calls made before.
 */
#include "vga/stars.h"

#include "vga/vga.h"

namespace vga {

int16_t starX[kStarCapacity + 1];
int16_t starY[kStarCapacity + 1];
int16_t starSpeed[kStarCapacity + 1];
uint16_t starColor[kStarCapacity + 1];
bool starDrawn[kStarCapacity + 1];
int16_t starCount = 0;
int16_t starMode = 0;

namespace {
uint32_t randomSeed = 0;
}

void SetRandomSeed(uint32_t seed) {
  randomSeed = seed;
}

// The seed advances even when n < 1. From seed 0 the first call makes it 1 and returns 0; the
// second makes it 134775814, so Random(200) gives 134775814 * 200 / 2^32 = 6.
int16_t Random(int16_t n) {
  // A 32-bit linear congruential generator; the high bits scale to the range.
  randomSeed = randomSeed * 134775813u + 1u;
  if (n < 1) return 0;
  return static_cast<int16_t>((static_cast<uint64_t>(randomSeed) * static_cast<uint16_t>(n)) >> 32);
}

void InitStars(int16_t layers, int16_t count, int16_t mode, int16_t colourLow, int16_t colourHigh) {
  if (count < 0) count = 0;
  if (count > kStarCapacity) count = kStarCapacity;
  starCount = count;
  starMode = mode;
  for (int j = 1; j <= count; ++j) starSpeed[j] = 0;
  // Each star gets the largest layer i with j <= count / i.
  for (int i = 1; i <= layers; ++i) {
    for (int j = 1; j <= count; ++j) {
      if (static_cast<double>(j) <= static_cast<double>(count) / i) {
        starSpeed[j] = static_cast<int16_t>(i);
      }
    }
  }
  for (int j = 1; j <= count; ++j) {
    starX[j] = Random(320);
    starY[j] = Random(200);
    // The range is colourLow - 1 to colourHigh - 2: bounds 1 and 60 give 0 to 58.
    starColor[j] = static_cast<uint16_t>((colourLow - 1) + Random(colourHigh - colourLow));
  }
}

void StepStars(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
  for (int j = 1; j <= starCount; ++j) {
    int16_t& x = starX[j];
    int16_t& y = starY[j];
    const int16_t speed = starSpeed[j];
    // Erased where it was, whatever the screen holds there now.
    if (starDrawn[j]) PutScreenPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0);
    switch (starMode) {
      case 1:
        x = static_cast<int16_t>(x - speed);
        if (x <= 0) {
          x = 320;
          y = Random(200);
        }
        break;
      case 2:
        x = static_cast<int16_t>(x + speed);
        if (x >= 320) {
          x = 0;
          y = Random(200);
        }
        break;
      case 3:
        y = static_cast<int16_t>(y - speed);
        if (y <= 0) {
          y = 200;
          x = Random(320);
        }
        break;
      case 4: {
        // At speed 2 the star moves one or two columns left, at random.
        const int16_t r = Random(2);
        y = static_cast<int16_t>(y + speed);
        x = static_cast<int16_t>(x - speed + r);
        if (x <= 0) x = 320;
        if (y >= 200) {
          y = 0;
          x = Random(320);
        }
        break;
      }
      default:
        break;
    }
    // The window is tested first because GetScreenPixel clamps: a star parked at x = 320 would be
    // judged by column 319, then drawn in column 0 of the next row.
    if (y >= yMin && y <= yMax && x >= xMin && x <= xMax &&
        GetScreenPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y)) == 0) {
      PutScreenPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                     static_cast<uint8_t>(starColor[j]));
      starDrawn[j] = true;
    } else {
      starDrawn[j] = false;
    }
  }
}

}  // namespace vga
