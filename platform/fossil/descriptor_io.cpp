#include "platform/fossil/descriptor_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fossil/line.h"
#include "platform/pc/posix.h"

namespace fossil {
namespace {

uint64_t writeCalls = 0;

// Descriptors handed over by the BBS may share their open file with other processes, so
// O_NONBLOCK is set only for the one call.
template <class Call>
ssize_t NonBlocking(int fd, Call call) {
  int flags = fcntl(fd, F_GETFL);
  bool toggle = flags >= 0 && !(flags & O_NONBLOCK);
  if (toggle) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t result = call();
  int error = errno;
  if (toggle) fcntl(fd, F_SETFL, flags);
  errno = error;
  return result;
}

}  // namespace

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsOpen(int fd) {
  return fd >= 0 && fcntl(fd, F_GETFD) >= 0;
}

ssize_t WriteNow(int fd, bool socket, const char* bytes, size_t n) {
  ++writeCalls;
  if (socket) return send(fd, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  // A pipe whose reader has gone raises SIGPIPE: it is held back during the write and a
  // signal raised by this write is taken back, so the process's disposition (inherited by
  // programs the door starts) stays as it was.
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  ssize_t result = NonBlocking(fd, [&] { return write(fd, bytes, n); });
  int error = errno;
  if (result < 0 && error == EPIPE && !wasPending) {
    timespec zero{};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return result;
}

ssize_t ReadNow(int fd, bool socket, char* bytes, size_t n) {
  if (socket) return recv(fd, bytes, n, MSG_DONTWAIT);
  return NonBlocking(fd, [&] { return read(fd, bytes, n); });
}

std::string Reason(const std::string& what) {
  return pc::Reason(what, errno);
}

void SetCloseOnExec(int fd) {
  if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

uint64_t WriteCallsForTest() {
  return writeCalls;
}
void ResetWriteCallsForTest() {
  writeCalls = 0;
}

}  // namespace fossil
