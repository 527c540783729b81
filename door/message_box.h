// The local message box (a double-line frame with a centred text, optionally opened with a
// zoom animation and a rising tone). Nothing here reaches the caller.
#pragma once

#include <cstdint>
#include <string_view>

namespace door {

// The upper left corner is the cursor position at the call.
void MessageBox(uint8_t right, uint8_t bottom, bool animate, bool beep, bool waitKey,
                std::string_view text, uint8_t frameColor, uint8_t frameBackground,
                uint8_t textColor);

}  // namespace door
