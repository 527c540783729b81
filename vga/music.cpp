#include "vga/music.h"

namespace vga {

bool adlibPresent = false;

void MusicInit(const uint8_t*, size_t, std::string_view, std::string_view, std::string_view) {}

void MusicStart() {}

void MusicStop(bool, uint16_t) {}

void DrawLevelBars(int16_t, int16_t, Segment, uint8_t, BarDirection) {}

}  // namespace vga
