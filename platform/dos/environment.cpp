#include "platform/dos/environment.h"

#include <unistd.h>

#include <cstdlib>

namespace dos {
namespace {

bool useTestBlock = false;
std::vector<std::string> testBlock;

}  // namespace

std::vector<std::string> EnvironmentBlock() {
  if (useTestBlock) return testBlock;
  std::vector<std::string> entries;
  bool tempNamed = false;
  for (char** e = environ; e && *e; ++e) {
    entries.emplace_back(*e);
    const std::string& entry = entries.back();
    tempNamed = tempNamed || entry.rfind("TMP=", 0) == 0 || entry.rfind("TEMP=", 0) == 0;
  }
  // A Linux host seldom sets TMP or TEMP; its temporary directory is TMPDIR, else /tmp. The
  // door's temporary files (the shell's swap file) belong there, not in the door's directory.
  if (!tempNamed) {
    const char* tmpdir = std::getenv("TMPDIR");
    entries.push_back(std::string("TEMP=") + (tmpdir && *tmpdir == '/' ? tmpdir : "/tmp"));
  }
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
