// The picture font: large shaded capitals, 16x16 pixels each, copied from the font sheet into
// an image buffer one cell at a time. Drawn with animation, the rest of the screen keeps
// moving between characters, so a row is revealed (and wiped) from left to right.
#pragma once

#include <cstdint>
#include <string_view>

#include "vga/vga.h"

namespace intro {

constexpr int glyphWidth = 16;
constexpr int glyphHeight = 16;

// The sheet: 320x48 colour indices, three rows of twenty cells.
extern const uint8_t* const fontSheet;

// Sheet cell (row * 20 + column) of a character after upper-casing, or -1 for the space and
// for characters outside the map (both draw a blank cell).
int GlyphCell(char ch);

// The character's cell at x..x+15, y..y+15 of target; a space writes 256 pixels of colour 0.
void DrawGlyph(char ch, uint16_t x, uint16_t y, vga::Segment target);
// The first count characters of text from x rightwards. With animate, after each character:
// pacing 1 runs one RenderCubeFrame with the cube at this character (no stars, no keys), any
// other value PacedFrames (pacing).
void DrawTextLine(std::string_view text, uint8_t count, uint16_t x, uint16_t y, vga::Segment target,
                  bool animate, uint16_t pacing);

}  // namespace intro
