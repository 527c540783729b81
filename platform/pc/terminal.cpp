// The sysop's terminal, the local screen's usual kind: the controlling terminal (/dev/tty)
// in raw mode and in its alternate screen shows the screen model and gives the local keys.
// Whatever way the program ends, the terminal is put back as it was found. Also the signal
// handlers that put every kind of local screen back, and the intro's plain lines.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"
#include "platform/pc/local.h"
#include "platform/pc/pc.h"
#include "platform/pc/posix.h"
#include "platform/pc/presenter.h"

extern char** environ;

namespace pc {
namespace {

// The presenter of the screen model on the sysop's terminal; the start-up messages are
// drawn with it too when there is no local screen. Never destroyed: the exit path may run
// after static destructors.
Presenter& ThePresenter() {
  static auto* presenter = new Presenter;
  return *presenter;
}

const pthread_t mainThread = pthread_self();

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

// A caller's line named "stdio" on the same terminal as the sysop's screen.
bool CallersLineOnThisTerminal() {
  if (!IsOwnControllingTerminal(0) && !IsOwnControllingTerminal(1)) return false;
  for (const std::string& setting : LineSettings())
    if (setting == "stdio") return true;
  return false;
}

bool SameFile(const struct stat& a, int fd) {
  struct stat b {};
  return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// ---- Start-up messages without a local screen ----

bool startupToStandardError = false;

}  // namespace

// What the start-up left on the screen, as plain lines on standard error.
void local::WriteStartupScreen() {
  if (!startupToStandardError) return;
  startupToStandardError = false;
  std::string text;
  ThePresenter().KeepLastScreen(VideoRows() - 1, "\n", false, text);
  WriteAll(2, text.data(), text.size(), WhenFull::kWait);
}

namespace {

// ---- Fatal signals ----

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How long the exit hooks may take after a fatal signal. They run in the signal handler, so
// a hook can wait for ever on a lock that the interrupted code holds (the timer's, the sound
// device's, the allocator's); the program then ends all the same, the terminal given back
// first.
constexpr unsigned kExitHooksSeconds = 3;
volatile sig_atomic_t fatalSignal = 0;

void OnExitHooksStuck(int) {
  _exit(128 + fatalSignal);
}

void OnFatalSignal(int sig) {
  // Only the main thread runs the exit path; the timer thread passes the signal on.
  if (!pthread_equal(pthread_self(), mainThread)) {
    pthread_kill(mainThread, sig);
    return;
  }
  if (sig == SIGHUP && local::RecordHangUp()) return;  // the program's next wait ends it
  static volatile sig_atomic_t ending = 0;
  if (ending) _exit(128 + sig);
  ending = 1;
  local::CloseTerminal();  // first, and async-signal-safe: the terminal comes back whatever
  fatalSignal = sig;
  signal(SIGALRM, OnExitHooksStuck);
  sigset_t alarmSet;
  sigemptyset(&alarmSet);
  sigaddset(&alarmSet, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarmSet, nullptr);
  alarm(kExitHooksSeconds);
  local::RunExitHooks();  // follows
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// A crash gives the terminal back too, and then ends as it would have.
void OnCrashSignal(int sig) {
  local::CloseTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

int InstallAtStart() {
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = OnCrashSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER | SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;  // kept ignored
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kFatalSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
  return std::atexit(local::RunExitHooks);
}

[[maybe_unused]] const int installed = InstallAtStart();

// ---- Plain lines ----

bool plainText = false;
bool plainMidLine = false;  // a partial line went out without its newline
std::string& PlainLine() {
  static auto* line = new std::string;
  return *line;
}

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

bool PlainTextActive() {
  return plainText;
}

void PlainTextByte(uint8_t ch) {
  std::string& line = PlainLine();
  switch (ch) {
    case '\n':
      line += '\n';
      FlushPlainText();
      plainMidLine = false;
      break;
    case '\r':
    case 7:
      break;
    case '\b':
      // Takes back the last glyph of the line not yet written out.
      while (!line.empty() && (static_cast<uint8_t>(line.back()) & 0xC0) == 0x80) line.pop_back();
      if (!line.empty()) line.pop_back();
      break;
    default:
      AppendCp437Utf8(line, ch);
  }
}

void FlushPlainText() {
  std::string& line = PlainLine();
  if (line.empty()) return;
  WriteAll(1, line.data(), line.size(), WhenFull::kWait);
  plainMidLine = line.back() != '\n';
  line.clear();
}

void EndPlainText() {
  FlushPlainText();
  if (plainMidLine) WriteAll(1, "\n", 1, WhenFull::kWait);
  plainMidLine = false;
}

}  // namespace local

void BeginStartup() {
  startupToStandardError = !local::Present() && !StandardErrorIsCallersLine();
}

void EndStartup() {
  local::WriteStartupScreen();
}

void UsePlainTextWhenNotTerminal() {
  plainText = !isatty(1);
}

void CopyConsoleOutput(uint8_t ch) {
  if (plainText) local::PlainTextByte(ch);
}

}  // namespace pc
