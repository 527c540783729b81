// Numbers in the host's settings: the drop files' fields and the command line's descriptors.
#pragma once

#include <string_view>

namespace door32 {

// Only digits, one to nine of them (so that the value fits a long everywhere).
inline bool Digits(std::string_view text, long* value) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace door32
