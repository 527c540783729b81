/*
 * Implements the screen primitives on top of the emulated VGA hardware, the console and the
 * retrace clock. Pixels live in video memory, while the palette is reached only through the DAC
 * ports, so a fade reads each entry back, lowers it and writes it again.
 */
#include "vga/vga.h"

#include <new>

#include "console/console.h"
#include "platform/pc/pc.h"
#include "platform/pc/retrace.h"
#include "platform/vgahw/vgahw.h"

namespace vga {

static_assert(kSegmentBytes == vgahw::kSegmentBytes);

Segment Screen() {
  return vgahw::VideoMemory();
}

Segment AllocateImage() {
  return new (std::align_val_t{kSegmentAlignment}, std::nothrow) uint8_t[kSegmentBytes]();
}

// The buffer came from the aligned new, so it has to go back through the delete with the same
// alignment.
void FreeImage(Segment image) {
  ::operator delete[](image, std::align_val_t{kSegmentAlignment});
}

void SetVideoMode(uint16_t mode) {
  const auto number = static_cast<uint8_t>(mode & 0xFF);
  vgahw::SetMode(number);
  if (number != 0x13) {
    console::SetTextMode(number);
    console::ShowCursor();
  }
}

void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // One index write is followed by three data writes, whose order decides which component each
  // sets.
  vgahw::OutPort(0x3C8, index);
  vgahw::OutPort(0x3C9, red);
  vgahw::OutPort(0x3C9, green);
  vgahw::OutPort(0x3C9, blue);
}

void GetDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  vgahw::OutPort(0x3C7, index);
  red = vgahw::InPort(0x3C9);
  green = vgahw::InPort(0x3C9);
  blue = vgahw::InPort(0x3C9);
}

void WaitRetrace() {
  pc::WaitRetrace();
}

void WaitFrames(uint16_t n) {
  for (uint32_t i = 1; i < n; ++i) WaitRetrace();
}

void FlushKeys() {
  while (console::KeyPressed()) console::ReadKey();
}

void FadeToBlack() {
  // Components hold at most 63, so 64 steps bring even the brightest to 0.
  for (int step = 0; step < 64; ++step) {
    WaitRetrace();
    for (int i = 0; i < 256; ++i) {
      uint8_t r, g, b;
      GetDacColor(static_cast<uint8_t>(i), r, g, b);
      if (r > 0) --r;
      if (g > 0) --g;
      if (b > 0) --b;
      SetDacColor(static_cast<uint8_t>(i), r, g, b);
    }
  }
}

}  // namespace vga
