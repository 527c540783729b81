#include "platform/pc/posix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

bool WriteAll(int fd, const char* data, size_t size, WhenFull whenFull) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && whenFull == WhenFull::kWait) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string Reason(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace pc
