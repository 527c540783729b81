// Code page 437 as Unicode: the glyphs a PC's character generator draws for every byte,
// control codes included (1 is a smiling face, 31 a down triangle).
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// The code point of the glyph of a CP437 byte (0 shows as a space, as on the PC).
char32_t Cp437Glyph(uint8_t code);
// Appends the glyph's UTF-8 form.
void AppendCp437Utf8(std::string& out, uint8_t code);
// The CP437 byte whose glyph is the code point; -1 when there is none.
int Cp437FromUnicode(char32_t glyph);

}  // namespace pc
