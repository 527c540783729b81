// Exec on the memory model with host children (see exec.h).
#include "platform/dos/exec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/files.h"
#include "platform/dos/handles.h"
#include "platform/dos/memory.h"
#include "platform/pc/pc.h"

namespace dos {
namespace {

uint16_t lastReturnCode = 0;
TerminalHandOver handOverHook = nullptr;
TerminalTakeBack takeBackHook = nullptr;

ChildRunner& TestRunner() {
  static auto* runner = new ChildRunner;
  return *runner;
}

// The strings of an environment block, up to its empty entry.
std::vector<std::string> EnvironmentEntries(uint16_t segment) {
  std::vector<std::string> entries;
  const Mcb mcb = ReadMcb(segment - 1);
  const uint8_t* p = MemoryAt(Linear(segment, 0), static_cast<size_t>(mcb.size) * 16);
  const size_t size = static_cast<size_t>(mcb.size) * 16;
  for (size_t i = 0; i < size && p[i] != 0;) {
    size_t end = i;
    while (end < size && p[end] != 0) ++end;
    entries.emplace_back(reinterpret_cast<const char*>(p + i), end - i);
    i = end + 1;
  }
  return entries;
}

// The command tail split at blanks; single or double quotes keep blanks in an argument.
std::vector<std::string> Arguments(std::string_view tail) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  char quote = 0;
  for (char c : tail) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      inArgument = true;
      if (c == '"' || c == '\'') {
        quote = c;
      } else {
        current += c;
      }
    }
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

void FreeBlocksOf(uint16_t psp) {
  for (const auto& [segment, mcb] : McbChain())
    if (mcb.owner == psp) FreeMemory(segment + 1);
}

int DosErrorOfExec(int error) {
  switch (error) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kErrPathNotFound;
    case ENOEXEC:
      return kErrBadFormat;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return kErrInsufficientMemory;
    default:
      return kErrAccessDenied;
  }
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The child's terminal, when the door's process group is in its foreground; else -1.
int ForegroundTerminal(const int standard[3]) {
  for (int i = 0; i < 3; ++i)
    if (standard[i] >= 0 && isatty(standard[i]) && tcgetpgrp(standard[i]) == getpgrp())
      return standard[i];
  return -1;
}

// The first standard stream that is a terminal other than the door's controlling one (an
// attached sysop's), as a standard handle; -1 when there is none.
int TerminalOfItsOwn(const int standard[3]) {
  for (int i = 0; i < 3; ++i)
    if (standard[i] >= 0 && isatty(standard[i]) && tcgetsid(standard[i]) == -1) return i;
  return -1;
}

// An interactive shell with job control puts a process group of its own in the terminal's
// foreground; one that ends without giving it back (killed, say) would leave the door in
// the background, without its keys.
void TakeForegroundBack(int terminal) {
  if (terminal < 0 || tcgetpgrp(terminal) == getpgrp()) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(terminal, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// In the forked child: only async-signal-safe calls until execve.
[[noreturn]] void StartChild(const int standard[3], int ownTerminal, char** argv, char** envp,
                             int report, int maxFd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGINT, &dfl, nullptr);
  sigaction(SIGQUIT, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Each source is moved above 2 first, so that none is overwritten before it is used.
  int moved[3];
  for (int i = 0; i < 3; ++i) moved[i] = fcntl(standard[i], F_DUPFD_CLOEXEC, 3);
  for (int i = 0; i < 3; ++i)
    if (moved[i] < 0 || dup2(moved[i], i) < 0) _exit(127);
  // A terminal of its own becomes the child's controlling terminal, in a session of its
  // own: a shell there has job control and its keys, and /dev/tty is that terminal. (One
  // that is another session's already stays without; it is never taken from it.)
  if (ownTerminal >= 0 && setsid() >= 0) ioctl(ownTerminal, TIOCSCTTY, 0);
  // Nothing else of the door reaches the child.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < maxFd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  execve(argv[0], argv, envp);
  int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

ChildEnd RunHostChild(const ChildStart& start) {
  ChildEnd end;
  std::vector<std::string> args{start.program};
  args.insert(args.end(), start.arguments.begin(), start.arguments.end());
  std::vector<std::string> env = start.environment;
  std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(env);
  int standard[3];
  int devNull = -1;
  for (int i = 0; i < 3; ++i) {
    if (start.standard[i] < 0 && devNull < 0) devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    standard[i] = start.standard[i] >= 0 ? start.standard[i] : devNull;
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    if (devNull >= 0) close(devNull);
    end.startError = kErrTooManyOpenFiles;
    return end;
  }
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const int maxFd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536));

  // Ctrl-C and Ctrl-\ on the terminal are the child's while it runs.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  const int terminal = ForegroundTerminal(standard);
  const int ownTerminal = terminal < 0 ? TerminalOfItsOwn(standard) : -1;
  const pid_t pid = fork();
  if (pid == 0) StartChild(standard, ownTerminal, argv.data(), envp.data(), report[1], maxFd);
  close(report[1]);
  if (devNull >= 0) close(devNull);
  if (pid < 0) {
    end.startError = kErrInsufficientMemory;
  } else {
    int error = 0;
    ssize_t n;
    do {
      n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    TakeForegroundBack(terminal);
    if (n == static_cast<ssize_t>(sizeof error)) {
      end.startError = DosErrorOfExec(error);
    } else if (WIFEXITED(status)) {
      end.code = static_cast<uint8_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      end.type = WTERMSIG(status) == SIGINT ? 1 : 2;
      end.code = static_cast<uint8_t>(WTERMSIG(status));
    }
  }
  close(report[0]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return end;
}

int Exec(std::string_view program, uint32_t parameterBlock) {
  std::string hostProgram;
  int error = HostPath(program, false, &hostProgram);
  if (error) return error == kErrNotReady ? kErrPathNotFound : error;
  const uint16_t parent = CurrentPsp();
  uint16_t envSource = PeekWord(parameterBlock + kExecEnvironment);
  if (envSource == 0) envSource = PeekWord(Linear(parent, kPspEnvironment));

  // The child's environment: the parent's entries, then its own program name.
  std::vector<std::string> environment;
  if (envSource != 0) environment = EnvironmentEntries(envSource);
  std::string envBytes;
  for (const std::string& entry : environment) envBytes += entry + '\0';
  if (envBytes.empty()) envBytes += '\0';
  envBytes += '\0';
  envBytes += std::string("\x01\x00", 2);
  envBytes += std::string(program) + '\0';
  uint16_t envSegment = 0, largest = 0;
  error = AllocateMemory(static_cast<uint16_t>((envBytes.size() + 15) / 16), &envSegment, &largest);
  if (error) return error;
  std::memcpy(MemoryAt(Linear(envSegment, 0), envBytes.size()), envBytes.data(), envBytes.size());

  // The program block: the largest there is.
  uint16_t psp = 0;
  AllocateMemory(0xFFFF, &psp, &largest);
  if (largest < kChildMinimumParagraphs || AllocateMemory(largest, &psp, &largest) != kOk) {
    FreeMemory(envSegment);
    return kErrInsufficientMemory;
  }
  Mcb envMcb = ReadMcb(envSegment - 1);
  envMcb.owner = psp;
  WriteMcb(envSegment - 1, envMcb);
  Mcb mcb = ReadMcb(psp - 1);
  mcb.owner = psp;
  WriteMcb(psp - 1, mcb);
  WritePsp(psp, mcb.size, parent, envSegment);
  InheritHandles(parent, psp);
  std::memcpy(MemoryAt(Linear(psp, kPspCommandTail), 128),
              MemoryAt(LinearOf(PeekDword(parameterBlock + kExecTail)), 128), 128);
  std::memcpy(MemoryAt(Linear(psp, 0x5C), 16),
              MemoryAt(LinearOf(PeekDword(parameterBlock + kExecFcb1)), 16), 16);
  std::memcpy(MemoryAt(Linear(psp, 0x6C), 16),
              MemoryAt(LinearOf(PeekDword(parameterBlock + kExecFcb2)), 16), 16);
  // The child's own code and data fill its block.
  std::memset(MemoryAt(Linear(psp, 0x100), static_cast<size_t>(mcb.size) * 16 - 0x100), 0xE5,
              static_cast<size_t>(mcb.size) * 16 - 0x100);

  ChildStart start;
  start.program = hostProgram;
  const uint8_t* tail = MemoryAt(Linear(psp, kPspCommandTail), 128);
  start.arguments = Arguments(
      std::string_view(reinterpret_cast<const char*>(tail + 1), std::min<int>(tail[0], 127)));
  start.environment = environment;

  pc::RunBeforeWaitHooks();  // the caller's output goes out, the screen is drawn
  const int terminal = handOverHook ? handOverHook() : -1;
  for (FileHandle h = 0; h < 3; ++h)
    start.standard[h] = IsDoorStandardStream(psp, h) ? terminal : HostDescriptorOf(psp, h);
  SetCurrentPsp(psp);
  const ChildEnd end = TestRunner() ? TestRunner()(start) : RunHostChild(start);
  SetCurrentPsp(parent);
  if (takeBackHook) takeBackHook();

  CloseAllHandles(psp);
  if (end.startError != kOk) {
    FreeBlocksOf(psp);
    return end.startError;
  }
  if (end.type == 3) {
    ResizeMemory(psp, std::max<uint16_t>(end.residentParagraphs, 0x10), &largest);
  } else {
    FreeBlocksOf(psp);
  }
  lastReturnCode = static_cast<uint16_t>(end.type << 8 | end.code);
  return kOk;
}

uint16_t ChildReturnCode() {
  return lastReturnCode;
}

void EndProcess(uint8_t code) {
  pc::Terminate(code);
}

uint8_t ParseFcbName(std::string_view text, size_t* position, uint8_t mode, uint32_t fcb) {
  auto at = [&text](size_t i) -> char { return i < text.size() ? text[i] : '\0'; };
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto terminator = [&blank](char c) {
    return static_cast<unsigned char>(c) < 0x20 || blank(c) ||
           std::strchr(".\"/\\[]:|<>+=;,", c) != nullptr;
  };
  uint8_t* out = MemoryAt(fcb, 12);
  size_t i = *position;
  if (mode & 1) {
    while (blank(at(i))) ++i;
    if (at(i) && std::strchr(":.;,=+", at(i))) ++i;
    while (blank(at(i))) ++i;
  }
  uint8_t result = 0;
  const char letter = static_cast<char>(at(i) & ~0x20);
  if (at(i + 1) == ':' && letter >= 'A' && letter <= 'Z') {
    std::string root;
    bool notReady = false;
    if (!DriveRoot(letter, &root, &notReady)) result = 0xFF;
    out[0] = static_cast<uint8_t>(letter - 'A' + 1);
    i += 2;
  } else if (!(mode & 2)) {
    out[0] = 0;
  }
  // A field of width characters: "*" fills the rest with "?".
  auto field = [&](uint8_t* dest, size_t width, bool keep) {
    if (!keep) std::memset(dest, ' ', width);
    size_t n = 0;
    for (; !terminator(at(i)); ++i) {
      char c = at(i);
      if (c == '*') {
        std::memset(dest + n, '?', width - n);
        n = width;
        result = result == 0xFF ? result : 1;
        continue;
      }
      if (n == width) continue;
      if (c == '?' && result != 0xFF) result = 1;
      dest[n++] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
  };
  field(out + 1, 8, mode & 4);
  if (at(i) == '.') {
    ++i;
    field(out + 9, 3, false);
  } else if (!(mode & 8)) {
    std::memset(out + 9, ' ', 3);
  }
  *position = i;
  return result;
}

void SetChildTerminalHooks(TerminalHandOver handOver, TerminalTakeBack takeBack) {
  handOverHook = handOver;
  takeBackHook = takeBack;
}

void SetChildRunnerForTest(ChildRunner runner) {
  TestRunner() = std::move(runner);
}

}  // namespace dos
