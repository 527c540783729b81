#include "launch/environment.h"

#include "platform/dos/environment.h"

namespace launch {

std::string GetEnvValue(std::string_view name) {
  std::string wanted(name.substr(0, 31));
  for (char& c : wanted)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  wanted += '=';
  for (const std::string& entry : dos::EnvironmentBlock()) {
    if (entry.compare(0, wanted.size(), wanted) == 0) return entry.substr(wanted.size(), 255);
  }
  return {};
}

}  // namespace launch
