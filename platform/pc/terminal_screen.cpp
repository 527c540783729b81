// The sysop's terminal, the local screen's usual kind: the controlling terminal (/dev/tty)
// in raw mode and in its alternate screen shows the screen model and gives the local keys.
// Whatever way the program ends, the terminal is put back as it was found.
#include "platform/pc/terminal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/caller_descriptors.h"
#include "platform/pc/fatal_signals.h"
#include "platform/pc/keys.h"
#include "platform/pc/local.h"
#include "platform/pc/pc.h"
#include "platform/pc/posix.h"
#include "platform/pc/presenter.h"

namespace pc {

Presenter& ThePresenter() {
  static auto* presenter = new Presenter;
  return *presenter;
}

namespace {

// Here, in a file that every program links, so that they are in place before main.
[[maybe_unused]] const int installed = local::InstallFatalSignalHandlers();

// ---- The terminal as a kind of local screen ----

class TerminalScreen final : public local::LocalScreen {
 public:
  // The controlling terminal, unless the caller's line is on it; null without one.
  static TerminalScreen* Open();
  ~TerminalScreen() override;

  bool Shown() override { return usable_; }
  void WaitDescriptors(std::vector<int>& fds) override;
  void PollKeys() override;
  int PendingKeyTimeoutMs() override;
  void Refresh() override;
  void RefreshIfShown() override;
  bool RedrawPending() override;
  void Bell() override;
  void Restore() override;
  void Close() override;
  void CloseLeavingLastScreen() override;
  void Release() override;
  void Suspend() override;
  void Resume() override;
  int LendTerminal() override;
  void TakeTerminalBack() override;
  void SetTitle(const std::string& text) override;

  // From the signal handlers (async-signal-safe).
  void NoteResized() { resized_ = 1; }
  void NoteContinued() {
    if (taken_) continued_ = 1;
  }
  void NoteBackFromStop() { continued_ = 1; }

 private:
  TerminalScreen(int fd, const termios& saved) : fd_(fd), savedTermios_(saved) {}

  void Take();
  void QueryTerminalSize();
  const char* MainScreenNewline() const;

  int fd_;
  bool usable_ = true;  // the terminal is there and may be shown
  const termios savedTermios_;
  volatile sig_atomic_t taken_ = 0;  // raw mode and alternate screen are in force
  bool suspended_ = false;
  volatile sig_atomic_t resized_ = 0;
  volatile sig_atomic_t closing_ = 0;    // the program is ending: the terminal is not taken again
  volatile sig_atomic_t continued_ = 0;  // after a stop: raw mode may have been undone
  KeyDecoder decoder_;
  std::string output_;  // kept, so that a refresh does not allocate each time
};

// The terminal screen in use, for the signal handlers.
TerminalScreen* volatile openTerminal = nullptr;

TerminalScreen* TerminalScreen::Open() {
  if (CallersLineOnThisTerminal()) return nullptr;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return nullptr;
  }
  auto* terminal = new TerminalScreen(fd, saved);
  openTerminal = terminal;
  return terminal;
}

void OnResize(int) {
  if (TerminalScreen* terminal = openTerminal) terminal->NoteResized();
}

void OnContinue(int) {
  if (TerminalScreen* terminal = openTerminal) terminal->NoteContinued();
}

// A stop (kill -TSTP; Ctrl-Z does not reach a raw terminal as a signal) hands the terminal
// back first; the next refresh takes it again.
void OnStop(int sig) {
  const int saved = errno;
  local::RestoreTerminal();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until SIGCONT
  if (TerminalScreen* terminal = openTerminal) terminal->NoteBackFromStop();
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
  errno = saved;
}

void InstallIfDefault(int sig, void (*handler)(int)) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void TerminalScreen::QueryTerminalSize() {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
    ThePresenter().SetTerminalSize(ws.ws_col, ws.ws_row);
}

// The end of a line on the main screen, where the terminal's own settings are in force.
const char* TerminalScreen::MainScreenNewline() const {
  const bool newlineReturns = (savedTermios_.c_oflag & OPOST) && (savedTermios_.c_oflag & ONLCR);
  return newlineReturns ? "\n" : "\r\n";
}

// Raw mode, the alternate screen, and a full redraw at the next refresh.
void TerminalScreen::Take() {
  if (taken_ || suspended_ || closing_ || !usable_) return;
  termios raw = savedTermios_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    if (errno == EIO) usable_ = false;  // the terminal has hung up: the local screen has ended
    return;
  }
  taken_ = 1;
  static const char kEnter[] = "\x1b[?1049h";
  WriteAll(fd_, kEnter, sizeof kEnter - 1, WhenFull::kWait);
  const char* colorterm = std::getenv("COLORTERM");
  ThePresenter().SetTrueColor(colorterm && (std::strcmp(colorterm, "truecolor") == 0 ||
                                            std::strcmp(colorterm, "24bit") == 0));
  QueryTerminalSize();
  ThePresenter().Invalidate();
  static bool handlersInstalled = false;  // the process's, not the screen's: installed once
  if (!handlersInstalled) {
    handlersInstalled = true;
    InstallIfDefault(SIGWINCH, OnResize);
    InstallIfDefault(SIGCONT, OnContinue);
    InstallIfDefault(SIGTSTP, OnStop);
  }
}

void TerminalScreen::WaitDescriptors(std::vector<int>& fds) {
  if (!usable_) return;
  Take();
  if (taken_) fds.push_back(fd_);
}

void TerminalScreen::PollKeys() {
  if (!usable_) return;
  Take();
  if (!taken_) return;
  std::vector<DecodedKey> keys;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // The terminal has gone: nothing to restore, nothing more to read.
      taken_ = 0;
      usable_ = false;
      break;
    }
    char buffer[256];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      taken_ = 0;
      usable_ = false;
      break;
    }
    decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), MonotonicMs(), keys);
  }
  decoder_.Expire(MonotonicMs(), keys);
  for (const DecodedKey& k : keys) PushKey(k.ascii, k.scan);
}

int TerminalScreen::PendingKeyTimeoutMs() {
  if (!usable_) return -1;
  return decoder_.MillisecondsUntilExpiry(MonotonicMs());
}

bool TerminalScreen::RedrawPending() {
  return resized_ || continued_;
}

void TerminalScreen::Refresh() {
  if (!usable_) return;
  if (continued_) {
    continued_ = 0;
    if (taken_ && tcsetattr(fd_, TCSANOW, &savedTermios_) == 0) taken_ = 0;  // taken afresh
  }
  Take();
  if (!taken_) return;
  if (resized_) {
    resized_ = 0;
    QueryTerminalSize();
    ThePresenter().Invalidate();
  }
  output_.clear();
  ThePresenter().Render(output_);
  if (!output_.empty()) WriteAll(fd_, output_.data(), output_.size(), WhenFull::kWait);
}

void TerminalScreen::RefreshIfShown() {
  if (taken_) Refresh();
}

void TerminalScreen::Bell() {
  if (usable_) ThePresenter().Bell();
}

void TerminalScreen::Restore() {
  if (!taken_) return;
  taken_ = 0;
  // CAN ends any sequence cut short by a signal; then colours, cursor, main screen.
  static const char kLeave[] = "\x18\x1b[0m\x1b[0 q\x1b[?1049l\x1b[?25h";
  WriteAll(fd_, kLeave, sizeof kLeave - 1, WhenFull::kWait);
  tcsetattr(fd_, TCSANOW, &savedTermios_);
}

void TerminalScreen::Close() {
  closing_ = 1;
  Restore();
}

void TerminalScreen::CloseLeavingLastScreen() {
  const bool local = usable_;
  Close();
  if (!local || fd_ < 0) return;
  // As DOS leaves the screen standing after a program: its rows down to the cursor (the last
  // words of a program that ends with a message) go to the main screen in their colours,
  // also when the program ended before it ever waited and so before the screen was shown.
  std::string text;
  ThePresenter().KeepLastScreen(CursorRow(), MainScreenNewline(), true, text);
  WriteAll(fd_, text.data(), text.size(), WhenFull::kWait);
}

void TerminalScreen::Release() {
  Restore();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  usable_ = false;
  decoder_.Reset();
  // Keys read from that terminal may have been the caller's: none of them count.
  local::DropKeys();
}

void TerminalScreen::Suspend() {
  if (!taken_) return;
  Restore();
  suspended_ = true;
}

void TerminalScreen::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  Take();
}

int TerminalScreen::LendTerminal() {
  if (!usable_) return -1;
  Restore();
  suspended_ = true;  // nothing takes it while the child has it
  // The child writes on under the model's text, as a program started on the PC does.
  std::string text;
  ThePresenter().KeepScreenForChild(MainScreenNewline(), text);
  WriteAll(fd_, text.data(), text.size(), WhenFull::kWait);
  return fd_;
}

void TerminalScreen::TakeTerminalBack() {
  // The terminal may have hung up while the child had it (its window closed, an ssh session
  // dropped): the hang-up went to the child's process group, not to the door. The local
  // screen has then ended.
  pollfd p{fd_, 0, 0};
  if (usable_ && poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    suspended_ = false;
    usable_ = false;
    return;
  }
  Resume();
}

void TerminalScreen::SetTitle(const std::string& text) {
  ThePresenter().SetTitle(text);
}

// Forgets the terminal without giving anything back (tests in a fresh child process).
TerminalScreen::~TerminalScreen() {
  if (openTerminal == this) openTerminal = nullptr;
  if (fd_ >= 0) close(fd_);
  ThePresenter().SetTitle("");
  ThePresenter().Invalidate();
}

}  // namespace

namespace local {

LocalScreen* OpenTerminalScreen() {
  return TerminalScreen::Open();
}

}  // namespace local

}  // namespace pc
