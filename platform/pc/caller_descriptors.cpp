// Which descriptors are a caller's line, read from the ZARN_COM<n> settings, for the local
// screen and the start-up messages: neither may be drawn on the caller's line.
#include "platform/pc/caller_descriptors.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace pc {
namespace {

// True when fd is this process's own controlling terminal (tcgetsid answers for no other).
bool IsOwnControllingTerminal(int fd) {
  return isatty(fd) && tcgetsid(fd) != -1;
}

// The settings of the callers' lines (the values of ZARN_COM<n>), without a telnet: prefix.
std::vector<std::string> LineSettings() {
  std::vector<std::string> settings;
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    if (std::strncmp(entry, "ZARN_COM", 8) != 0) continue;
    const char* p = entry + 8;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == entry + 8 || *p != '=') continue;
    ++p;
    if (std::strncmp(p, "telnet:", 7) == 0) p += 7;
    settings.emplace_back(p);
  }
  return settings;
}

bool SameFile(const struct stat& a, int fd) {
  struct stat b {};
  return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// A caller's line named "stdio" on the same terminal as the sysop's screen.
bool CallersLineOnThisTerminal() {
  if (!IsOwnControllingTerminal(0) && !IsOwnControllingTerminal(1)) return false;
  for (const std::string& setting : LineSettings())
    if (setting == "stdio") return true;
  return false;
}

// Standard error is a caller's line: the same file as a descriptor that "stdio" or "fd:N"
// names, or the device that a device path names.
bool StandardErrorIsCallersLine() {
  struct stat err {};
  if (fstat(2, &err) != 0) return false;
  for (const std::string& setting : LineSettings()) {
    if (setting == "stdio") {
      if (SameFile(err, 0) || SameFile(err, 1)) return true;
    } else if (setting.rfind("fd:", 0) == 0) {
      const char* p = setting.c_str() + 3;
      for (;;) {  // fd:N or fd:IN,OUT
        char* end;
        const long fd = std::strtol(p, &end, 10);
        if (end == p || fd < 0 || fd > INT_MAX) break;
        if (SameFile(err, static_cast<int>(fd))) return true;
        if (*end != ',') break;
        p = end + 1;
      }
    } else if (setting.rfind('/', 0) == 0) {
      struct stat device {};
      if (S_ISCHR(err.st_mode) && stat(setting.c_str(), &device) == 0 && S_ISCHR(device.st_mode) &&
          device.st_rdev == err.st_rdev)
        return true;
    }
  }
  return false;
}

}  // namespace pc
