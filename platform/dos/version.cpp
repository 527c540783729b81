/*
 * Reads the DOS version from ZARN_DOSVER on each call, falling back to the default Version as a
 * whole when either part is malformed or the major number is outside 2 to 9.
 */
#include "platform/dos/version.h"

#include <cstdlib>
#include <string_view>

namespace dos {

Version DosVersion() {
  Version v;
  const char* text = std::getenv("ZARN_DOSVER");
  if (!text) return v;
  std::string_view s(text);
  size_t dot = s.find('.');
  std::string_view major = s.substr(0, dot);
  std::string_view minor = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  auto digits = [](std::string_view d) {
    if (d.empty() || d.size() > 2) return false;
    for (char c : d)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // "5" passes with minor 0, but "5." does not.
  if (!digits(major) || (dot != std::string_view::npos && !digits(minor))) return v;
  int m = 0, n = 0;
  for (char c : major) m = m * 10 + (c - '0');
  for (char c : minor) n = n * 10 + (c - '0');
  // "3.3" gives 30, as "3.30" does.
  if (minor.size() == 1) n *= 10;
  if (m < 2 || m > 9) return v;
  v.major = static_cast<uint8_t>(m);
  v.minor = static_cast<uint8_t>(n);
  return v;
}

}  // namespace dos
