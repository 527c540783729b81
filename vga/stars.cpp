#include "vga/stars.h"

#include "vga/vga.h"

namespace vga {

StarField stars;

void ResetStars() {
  stars = StarField{};
}

void SetRandomSeed(uint32_t seed) {
  stars.randomSeed = seed;
}

int16_t Random(int16_t n) {
  // A 32-bit linear congruential generator; the high bits scale to the range.
  stars.randomSeed = stars.randomSeed * 134775813u + 1u;
  if (n < 1) return 0;
  return static_cast<int16_t>(
      (static_cast<uint64_t>(stars.randomSeed) * static_cast<uint16_t>(n)) >> 32);
}

void InitStars(int16_t layers, int16_t count, int16_t mode, int16_t colourLow, int16_t colourHigh) {
  if (count < 0) count = 0;
  if (count > kStarCapacity) count = kStarCapacity;
  stars.starCount = count;
  stars.starMode = mode;
  for (int j = 1; j <= count; ++j) stars.starSpeed[j] = 0;
  // Each star gets the largest layer i with j <= count / i.
  for (int i = 1; i <= layers; ++i) {
    for (int j = 1; j <= count; ++j) {
      if (static_cast<double>(j) <= static_cast<double>(count) / i) {
        stars.starSpeed[j] = static_cast<int16_t>(i);
      }
    }
  }
  for (int j = 1; j <= count; ++j) {
    stars.starX[j] = Random(320);
    stars.starY[j] = Random(200);
    stars.starColor[j] = static_cast<uint16_t>((colourLow - 1) + Random(colourHigh - colourLow));
  }
}

void StepStars(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
  for (int j = 1; j <= stars.starCount; ++j) {
    int16_t& x = stars.starX[j];
    int16_t& y = stars.starY[j];
    const int16_t speed = stars.starSpeed[j];
    // Erased where it was, whatever the screen holds there now.
    if (stars.starDrawn[j]) PutScreenPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0);
    switch (stars.starMode) {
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
    if (y >= yMin && y <= yMax && x >= xMin && x <= xMax &&
        GetScreenPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y)) == 0) {
      PutScreenPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                     static_cast<uint8_t>(stars.starColor[j]));
      stars.starDrawn[j] = true;
    } else {
      stars.starDrawn[j] = false;
    }
  }
}

}  // namespace vga
