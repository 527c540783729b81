#include "attach/terminal_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pc/posix.h"

namespace attach {

void HoldTerminalSignals(bool hold) {
  static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTSTP};
  static struct sigaction saved[3];
  static bool held = false;
  if (hold == held) return;
  held = hold;
  for (int i = 0; i < 3; ++i) {
    if (hold) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(kSignals[i], &ignore, &saved[i]);
    } else {
      sigaction(kSignals[i], &saved[i], nullptr);
    }
  }
}

namespace {

// The sysop's keys held back while the child does not read (a paste into a busy program);
// beyond it the terminal is not read until the child takes some.
constexpr size_t kMaxToChild = 65536;
// What is shown of the child's output after it has ended (a program left running in the
// background cannot keep the client here).
constexpr size_t kMaxLastOutput = 1 << 20;

ssize_t ReadSome(int fd, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

int TerminalRelay::Begin(int terminal) {
  End();
  if (tcgetattr(terminal, &saved_) != 0 || ioctl(terminal, TIOCGWINSZ, &size_) != 0) return -1;
  int master, child;
  if (openpty(&master, &child, nullptr, &saved_, &size_) != 0) return -1;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(child, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(terminal, TCSANOW, &raw) != 0) {
    close(master);
    close(child);
    return -1;
  }
  terminal_ = terminal;
  master_ = master;
  stopped_ = false;
  toChild_.clear();
  return child;
}

void TerminalRelay::FollowSize() {
  winsize now{};
  if (ioctl(terminal_, TIOCGWINSZ, &now) != 0) return;
  if (now.ws_row == size_.ws_row && now.ws_col == size_.ws_col) return;
  size_ = now;
  ioctl(master_, TIOCSWINSZ, &size_);  // the child's foreground gets its SIGWINCH
}

bool TerminalRelay::FromChild() {
  char buffer[4096];
  const ssize_t n = ReadSome(master_, buffer, sizeof buffer);
  if (n > 0) return pc::WriteAll(terminal_, buffer, static_cast<size_t>(n), pc::WhenFull::kFail);
  return n < 0 && errno == EAGAIN;  // EIO: the last holder of the child's side closed it
}

bool TerminalRelay::FromSysop() {
  char buffer[4096];
  const ssize_t n = ReadSome(terminal_, buffer, sizeof buffer);
  if (n > 0) toChild_.append(buffer, static_cast<size_t>(n));
  return n > 0 || (n < 0 && errno == EAGAIN);
}

void TerminalRelay::ToChild() {
  const ssize_t n = write(master_, toChild_.data(), toChild_.size());
  if (n > 0) toChild_.erase(0, static_cast<size_t>(n));
}

void TerminalRelay::PassUntilReadable(int socket) {
  while (master_ >= 0) {
    pollfd fds[3] = {{socket, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    if (!stopped_) {
      FollowSize();  // after a SIGWINCH, which ends a poll
      fds[1] = {master_, static_cast<short>(POLLIN | (toChild_.empty() ? 0 : POLLOUT)), 0};
      if (toChild_.size() < kMaxToChild) fds[2] = {terminal_, POLLIN, 0};
    }
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (fds[2].revents && !FromSysop()) stopped_ = true;
    if ((fds[1].revents & POLLOUT) && !toChild_.empty()) ToChild();
    if ((fds[1].revents & ~POLLOUT) && !FromChild()) stopped_ = true;
  }
}

void TerminalRelay::End() {
  if (master_ < 0) return;
  // The child's last words, still in the pseudo terminal when it ended.
  char buffer[4096];
  ssize_t n;
  for (size_t shown = 0; !stopped_ && shown < kMaxLastOutput; shown += static_cast<size_t>(n)) {
    n = read(master_, buffer, sizeof buffer);
    if (n <= 0 || !pc::WriteAll(terminal_, buffer, static_cast<size_t>(n), pc::WhenFull::kFail))
      break;
  }
  tcsetattr(terminal_, TCSANOW, &saved_);
  close(master_);
  master_ = -1;
  terminal_ = -1;
  toChild_.clear();
}

}  // namespace attach
