// Upper-casing as DOS does it for names and settings: the ASCII letters only, every other
// byte (CP437 accents too) as it is.
#pragma once

#include <string>
#include <string_view>

namespace dos {

inline char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

}  // namespace dos
