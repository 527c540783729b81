// Code page 437 as Unicode: the glyphs a PC's character generator draws for every byte,
// control codes included (1 is a smiling face, 31 a down triangle).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The code point of the glyph of a CP437 byte (0 shows as a space, as on the PC).
char32_t Cp437Glyph(uint8_t code);
// Appends the glyph's UTF-8 form.
void AppendCp437Utf8(std::string& out, uint8_t code);
// A byte that shows the glyph on a terminal that reads CP437 but acts on control codes:
// the code itself, except for 0-31 and 127, which get a look-alike (0 a space, as it shows).
uint8_t Cp437StandIn(uint8_t code);
// The CP437 byte whose glyph is the code point; -1 when there is none.
int Cp437FromUnicode(char32_t glyph);

// Outside text (a setting, a file name, a line of a file) as it may stand in a message on the
// sysop's terminal: its control bytes written as \xNN, so that it cannot move the cursor.
std::string ShownWithoutControlBytes(std::string_view text);

}  // namespace pc
