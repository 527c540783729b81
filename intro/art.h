// The intro's art, made by art/make_art.py and kept in intro/art_data.cpp: the background
// picture with the logo, the palette and the font sheet.
#pragma once

#include <cstdint>

namespace intro {

// 320x200: the logo in rows 63-146, columns 48-260, colours 199-248; colour 0 elsewhere.
extern const uint8_t kPictureArt[64000];
// 256 entries of red, green, blue (0-63).
extern const uint8_t kPaletteArt[768];
// 320x48: three rows of twenty 16x16 glyphs in colours 211-255.
extern const uint8_t kFontSheetArt[320 * 48];

}  // namespace intro
