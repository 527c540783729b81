#include "launch/environment.h"

#include "platform/dos/environment.h"
#include "platform/dos/upcase.h"

namespace launch {

namespace {

std::string ValueOf(std::string_view name, size_t maxLength) {
  std::string wanted = dos::UpperCase(name.substr(0, 31)) + '=';
  for (const std::string& entry : dos::EnvironmentBlock()) {
    if (entry.compare(0, wanted.size(), wanted) == 0) return entry.substr(wanted.size(), maxLength);
  }
  return {};
}

}  // namespace

std::string GetEnvValue(std::string_view name) {
  return ValueOf(name, 255);
}

std::string GetHostEnvValue(std::string_view name) {
  return ValueOf(name, std::string::npos);
}

}  // namespace launch
