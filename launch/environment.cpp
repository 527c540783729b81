/*
 * Finds a variable by its upper-cased name with '=' appended, so that RA does not match an entry
 * starting RAX=.
 */
#include "launch/environment.h"

#include "platform/dos/environment.h"
#include "platform/dos/upcase.h"

namespace launch {

std::string GetEnvValue(std::string_view name) {
  std::string wanted = dos::UpperCase(name.substr(0, 31)) + '=';
  for (const std::string& entry : dos::EnvironmentBlock()) {
    if (entry.compare(0, wanted.size(), wanted) == 0) return entry.substr(wanted.size(), 255);
  }
  return {};
}

}  // namespace launch
