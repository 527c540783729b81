// The VGA in mode 13h: 64000 bytes of video memory at segment A000h, one palette index per
// pixel, and the 256-entry DAC with 6-bit components behind ports 3C7h, 3C8h and 3C9h. What
// the memory and the DAC hold at each vertical retrace is shown in an SDL2 window (4:3,
// nearest-neighbour scaling, resizable) while mode 13h is set; keys typed into the window go
// to the PC's keyboard buffer, and closing the window is Escape. Without a display, or with
// SDL_VIDEODRIVER=dummy or offscreen, everything runs the same, unseen.
//
// For tests, frames can be written to indexed PNG files: ZARN_VGA_SHOTS names a directory and
// ZARN_VGA_SHOT_FRAMES the frames (numbers "N", ranges "A-B" and stepped ranges "A-B/S",
// comma-separated; frame 0 is the first retrace after mode 13h was set); the files are
// DIR/frame-NNNNNN.png. ZARN_VGA_STATS names a file that receives, at exit, the number of
// frames presented and the seconds between the first and the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vgahw {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kVideoBytes = kWidth * kHeight;
// A whole real-mode segment: 16-bit offsets past the visible 64000 bytes stay inside it.
constexpr int kSegmentBytes = 65536;
// Where segments start: copying between buffers that are not 64-byte aligned to each other
// (16 bytes apart, say) takes a path of some processors' copy that is many times slower.
constexpr std::size_t kSegmentAlignment = 64;

// Segment A000h (inline: the intro reaches it for single pixels).
alignas(kSegmentAlignment) inline uint8_t videoMemory[kSegmentBytes];
inline uint8_t* VideoMemory() {
  return videoMemory;
}

// BIOS interrupt 10h, AH = 0. Mode 13h clears the video memory, loads the BIOS's default
// colours into the DAC and opens the window; any other mode closes the window (the text
// screen is the console's).
void SetMode(uint8_t mode);
uint8_t Mode();

// Port I/O for the DAC (3C7h read index, 3C8h write index, 3C9h data) and input status 1
// (3DAh, bit 3 during the vertical retrace). Other ports read as FFh and ignore writes.
void OutPort(uint16_t port, uint8_t value);
uint8_t InPort(uint16_t port);

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;  // 0-63
};
// The DAC's entry as it stands (no port access, so the read and write state are untouched).
Rgb DacEntry(uint8_t index);

// Shows the video memory and the DAC now; WaitRetrace calls it at every retrace while mode
// 13h is set. Also takes the window's events (keys, close).
void Present();
// Retraces presented since mode 13h was first set.
uint64_t FramesPresented();
bool WindowOpen();

// The current picture as an indexed 320x200 PNG (stored deflate blocks, no compression).
std::vector<uint8_t> EncodePng(const uint8_t* pixels, const Rgb* palette);
bool WritePng(const std::string& path);

// The PC key (ASCII and scan code, ASCII 0 for an extended key) of a key pressed in the
// window: an SDL scan code and SDL modifier bits. False for keys the PC keyboard lacks.
bool WindowKeyToPc(int sdlScancode, unsigned modifiers, uint8_t& ascii, uint8_t& scan);

// Parses a frame list of ZARN_VGA_SHOT_FRAMES; tells whether frame is in it.
bool FrameListContains(std::string_view list, uint64_t frame);

}  // namespace vgahw
