// Small helpers over the system calls that several parts of the stand-ins make the same way:
// the monotonic clock, a write that goes out whole, and the text of a failed call.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

// The system's monotonic clock (CLOCK_MONOTONIC, which std::chrono::steady_clock also reads):
// never set back, and not the program's test clock. For timeouts and the system's own work.
inline uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000 + static_cast<uint64_t>(ts.tv_nsec);
}
inline uint64_t MonotonicMs() {
  return MonotonicNs() / 1000000;
}

// What WriteAll does when a descriptor that does not block is full (EAGAIN).
enum class WhenFull {
  kWait,  // polls until it takes more (the sysop's terminal, the plain lines)
  kFail,  // the write fails (the terminal relay, a file of the adapter's)
};

// Writes all of data, again after a signal; false when a write fails or writes nothing.
bool WriteAll(int fd, const char* data, size_t size, WhenFull whenFull);

// "what: " and the system's text for the error number (as strerror gives it).
std::string Reason(const std::string& what, int error);

}  // namespace pc
