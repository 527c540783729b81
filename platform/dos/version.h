// The DOS version the door sees (function 30h), from ZARN_DOSVER ("5.0" when unset or not a
// version). One digit after the dot counts in tenths, as DOS reports 3.3 as 3.30.
#pragma once

#include <cstdint>

namespace dos {

struct Version {
  uint8_t major = 5;
  uint8_t minor = 0;
};

Version DosVersion();

}  // namespace dos
