#include "platform/dos/environment.h"

#include <unistd.h>

namespace dos {
namespace {

bool useTestBlock = false;
std::vector<std::string> testBlock;

}  // namespace

std::vector<std::string> EnvironmentBlock() {
  if (useTestBlock) return testBlock;
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

void SetEnvironmentForTest(std::vector<std::string> entries) {
  testBlock = std::move(entries);
  useTestBlock = true;
}

void ResetEnvironmentForTest() {
  testBlock.clear();
  useTestBlock = false;
}

}  // namespace dos
