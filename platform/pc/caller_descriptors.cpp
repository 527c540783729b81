// Which descriptors are a caller's line, as the FOSSIL driver tells them, for the local
// screen and the start-up messages: neither may be drawn on the caller's line.
#include "platform/pc/caller_descriptors.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace pc {
namespace {

// A plain pointer, so that it is set before any constructor runs: the driver tells it from
// one of its own.
CallersLinesSource source = nullptr;

// True when fd is this process's own controlling terminal (tcgetsid answers for no other).
bool IsOwnControllingTerminal(int fd) {
  return isatty(fd) && tcgetsid(fd) != -1;
}

bool SameFile(const struct stat& a, int fd) {
  struct stat b {};
  return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameDevice(const struct stat& a, const std::string& path) {
  struct stat device {};
  return S_ISCHR(a.st_mode) && stat(path.c_str(), &device) == 0 && S_ISCHR(device.st_mode) &&
         device.st_rdev == a.st_rdev;
}

}  // namespace

void SetCallersLinesSource(CallersLinesSource given) {
  source = given;
}

std::vector<CallersLine> CallersLines() {
  return source ? source() : std::vector<CallersLine>{};
}

bool CallersLineOnThisTerminal() {
  if (!IsOwnControllingTerminal(0) && !IsOwnControllingTerminal(1)) return false;
  for (const CallersLine& line : CallersLines())
    if (line.standardStreams) return true;
  return false;
}

bool StandardErrorIsCallersLine() {
  struct stat err {};
  if (fstat(2, &err) != 0) return false;
  for (const CallersLine& line : CallersLines()) {
    for (int fd : line.descriptors)
      if (SameFile(err, fd)) return true;
    if (!line.device.empty() && SameDevice(err, line.device)) return true;
  }
  return false;
}

}  // namespace pc
