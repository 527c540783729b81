// Screen, palette, retrace and keyboard primitives of mode 13h (320x200, 256 colours). Image
// buffers have the layout of the video memory (rows of 320 bytes, top row first) and are
// addressed like a segment: a pointer to a 64 KB block with the image at offset 0, so that
// every 16-bit offset x + 320y stays inside it, as it does on the PC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vgahw/vgahw.h"

namespace vga {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kImageBytes = kScreenWidth * kScreenHeight;  // 64000
constexpr int kSegmentBytes = 65536;
// Image segments start on the video memory's 64-byte boundaries, so that copying a whole
// image between them takes the processor's fast path.
constexpr std::size_t kSegmentAlignment = vgahw::kSegmentAlignment;

using Segment = uint8_t*;

// The video memory, segment A000h.
Segment Screen();
// A new image segment, cleared to colour 0; nullptr when memory is short.
Segment AllocateImage();
void FreeImage(Segment image);

// Offset of a pixel within a segment: x + 320y in 16-bit arithmetic.
inline uint16_t PixelOffset(uint16_t x, uint16_t y) {
  return static_cast<uint16_t>(x + (y << 8) + (y << 6));
}

// BIOS set mode: 13h (320x200x256, clears the video memory) or a text mode (3: 80x25 colour,
// which clears the text screen and restores the cursor).
void SetVideoMode(uint16_t mode);

// The pixel primitives are inline: the cube's spans and the stars call them for every
// pixel of every frame.
inline void PutPixel(uint16_t x, uint16_t y, Segment target, uint8_t colour) {
  target[PixelOffset(x, y)] = colour;
}
inline void PutScreenPixel(uint16_t x, uint16_t y, uint8_t colour) {
  PutPixel(x, y, vgahw::VideoMemory(), colour);
}
// x above 319 reads column 319, y above 199 row 199.
inline uint8_t GetScreenPixel(uint16_t x, uint16_t y) {
  if (x > 319) x = 319;
  if (y > 199) y = 199;
  return vgahw::VideoMemory()[PixelOffset(x, y)];
}

// The DAC through its ports: components are taken as their low six bits.
void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);

// Returns at the start of a vertical retrace, never in the middle of one.
void WaitRetrace();
// n - 1 retraces (counting from 1 up to n): 100 waits 99.
void WaitFrames(uint16_t n);
// Reads and drops every waiting key.
void FlushKeys();
// 64 steps, each after a retrace: every non-zero component of all 256 entries drops by one.
void FadeToBlack();

}  // namespace vga
