// zarnad-door32: runs the door for a BBS that writes DOOR32.SYS, DOOR.SYS or DORINFOn.DEF.
// The host starts it from the door's directory as `zarnad-door32 [OPTIONS] DROP-FILE`; it
// writes the caller's EXITINFO.BBS and a MODEM.RA into a fresh node directory of its own,
// points RA there, names the caller's line in ZARN_COM1 (from the options, else a
// ZARN_COM1 the host set, else the drop file) and the node in ZARN_NODE, runs the zarnad
// beside it in the door's directory, removes the node directory and ends with the door's
// exit code. A bad drop file starts nothing: one message, exit code 1; a bad command line
// neither: one line of usage, exit code 2.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "door32/drop_file.h"
#include "door32/handover.h"
#include "door32/leftovers.h"
#include "door32/options.h"
#include "platform/pc/cp437.h"
#include "platform/pc/node_path.h"
#include "platform/pc/posix.h"
#include "platform/pc/program_info.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;
// A drop file is a few hundred bytes; anything this large is not one.
constexpr size_t kMaxDropFileSize = 64 * 1024;
// The door keeps at most 79 characters of RA and then adds a backslash.
constexpr size_t kMaxRaLength = 78;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zarnad-door32: %s\n", message.c_str());
  std::exit(kFailed);
}

std::string ReadDropFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(pc::Reason("cannot read " + pc::ShownWithoutControlBytes(path), errno));
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(pc::Reason("cannot read " + pc::ShownWithoutControlBytes(path), errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxDropFileSize)
      Fail(pc::ShownWithoutControlBytes(path) + " is too large to be a drop file");
  }
  close(fd);
  return text;
}

// The caller's rows when the line is a terminal (a stdio door on a pseudo terminal), else
// the drop file's screen length, else 24.
int ScreenLines(int descriptor, int fromDropFile) {
  winsize size{};
  if (descriptor >= 0 && isatty(descriptor) && ioctl(descriptor, TIOCGWINSZ, &size) == 0 &&
      size.ws_row > 0)
    return size.ws_row > 255 ? 255 : size.ws_row;
  return fromDropFile > 0 ? fromDropFile : 24;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string OwnDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) Fail(pc::Reason("cannot find the program's own directory", errno));
  return DirectoryOf(std::string(path, static_cast<size_t>(n)));
}

// The door reads host files from its current directory before RA: a leftover one there
// would stand in for the caller's.
void CheckNoHostFilesHere() {
  DIR* dir = opendir(".");
  if (!dir) Fail(pc::Reason("cannot read the door's directory", errno));
  while (dirent* entry = readdir(dir)) {
    for (const char* name : {"EXITINFO.BBS", "MODEM.RA"}) {
      if (strcasecmp(entry->d_name, name) == 0)
        Fail(std::string("the door's directory holds ") +
             pc::ShownWithoutControlBytes(entry->d_name) +
             ", which the door would read instead of the caller's: remove it");
    }
  }
  closedir(dir);
}

void WriteNew(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail(pc::Reason("cannot create " + path, errno));
  if (!pc::WriteAll(fd, bytes.data(), bytes.size(), pc::WhenFull::kFail))
    Fail(pc::Reason("cannot write " + path, errno));
  if (close(fd) != 0) Fail(pc::Reason("cannot write " + path, errno));
}

// The node directory and what is in it, removed at every end once made.
std::string nodeDir;
const char* const kNodeFiles[] = {"EXITINFO.BBS", "MODEM.RA"};

void RemoveNodeDir() {
  if (nodeDir.empty()) return;
  for (const char* name : kNodeFiles) unlink((nodeDir + "/" + name).c_str());
  if (rmdir(nodeDir.c_str()) != 0)
    std::fprintf(stderr, "zarnad-door32: %s\n",
                 pc::Reason("cannot remove " + nodeDir, errno).c_str());
  nodeDir.clear();
}

void MakeNodeDir(long node) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/zarnad-node" + std::to_string(node) + "-XXXXXX";
  if (pattern.size() > kMaxRaLength)
    Fail("the node directory " + pattern + " would be longer than the " +
         std::to_string(kMaxRaLength) + " characters the door takes from RA: set a shorter TMPDIR");
  // What runs that were killed left here goes first.
  door32::RemoveLeftoverNodeDirs(base, "zarnad-node");
  if (!mkdtemp(pattern.data())) Fail(pc::Reason("cannot make a node directory in " + base, errno));
  nodeDir = pattern;
  std::atexit(RemoveNodeDir);
  if (!door32::HoldNodeDir(nodeDir)) Fail(pc::Reason("cannot lock " + nodeDir, errno));
}

// Signals sent to the adapter by the host (to end the door) go on to the door. Those the
// kernel sends to the whole terminal's process group (a hang-up) reach the door anyway.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction hostActions[std::size(kSignals)];
sigset_t hostMask;
volatile pid_t door = 0;

void Forward(int sig, siginfo_t* info, void*) {
  if (door > 0 && info->si_code <= 0) kill(door, sig);
}

// From here on those signals wait until the door runs and then go on to it, so that the
// node directory is never left behind.
void HoldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &hostMask);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &hostActions[i]);
    if (hostActions[i].sa_handler == SIG_IGN) continue;  // ignored by the host: by the door too
    struct sigaction action {};
    action.sa_sigaction = Forward;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, nullptr);
  }
}

int RunDoor(const std::string& program) {
  const pid_t adapter = getpid();
  door = fork();
  if (door < 0) Fail(pc::Reason("cannot start " + program, errno));
  if (door == 0) {
    // The door starts with the dispositions and the mask the host gave.
    for (size_t i = 0; i < std::size(kSignals); ++i)
      sigaction(kSignals[i], &hostActions[i], nullptr);
    // The door ends with the adapter, however the adapter ends (a SIGKILL too), as when
    // the host hangs up (a door that ignores hang-ups is killed); an adapter already gone
    // is seen at once.
    struct sigaction hangUp {};
    sigaction(SIGHUP, nullptr, &hangUp);
    prctl(PR_SET_PDEATHSIG, hangUp.sa_handler == SIG_IGN ? SIGKILL : SIGHUP);
    if (getppid() != adapter) _exit(kFailed);
    sigprocmask(SIG_SETMASK, &hostMask, nullptr);
    char* const argv[] = {const_cast<char*>("zarnad"), nullptr};
    execv(program.c_str(), argv);
    std::fprintf(stderr, "zarnad-door32: %s\n",
                 pc::Reason("cannot start " + program, errno).c_str());
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &hostMask, nullptr);
  int status = 0;
  while (waitpid(door, &status, 0) < 0) {
    if (errno != EINTR) Fail(pc::Reason("lost the door", errno));
  }
  door = 0;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  door32::Options options;
  std::string bad;
  if (!door32::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &bad)) {
    std::fprintf(stderr, "zarnad-door32: %s; %s\n", bad.c_str(), door32::kUsage);
    return kBadCommandLine;
  }
  if (options.help) {
    std::printf("%s\n", door32::kUsage);
    return 0;
  }
  if (options.version) {
    pc::PrintVersion("zarnad-door32");
    return 0;
  }
  const std::string& path = options.dropFile;
  const std::string shownPath = pc::ShownWithoutControlBytes(path);
  long dorInfoNode = 0;
  const door32::DropFileKind kind = door32::KindOfDropFile(path, &dorInfoNode);
  door32::DropFile drop;
  door32::DropFileError error;
  if (!door32::ParseDropFile(kind, ReadDropFile(path), dorInfoNode, &drop, &error))
    Fail(shownPath + ":" + std::to_string(error.line) + ": " + error.message);

  door32::LineSettings environment;
  environment.com1 = Variable("ZARN_COM1");
  environment.telnet = Variable("ZARN_TELNET") == "1";
  environment.serial = Variable("ZARN_SERIAL");
  door32::LineSettings settings = door32::ChooseSettings(options, environment);
  // One setting serves every node: a serial device may name the node (/dev/ttyS%N). Every
  // drop file has a node, so the expansion always has one.
  const std::string node = std::to_string(drop.node);
  pc::ExpandNodeNumber(settings.serial, node, &settings.serial);
  door32::LineChoice line;
  std::string reason;
  if (!door32::ChooseLine(drop, settings, &line, &reason)) {
    const int portLine = kind == door32::DropFileKind::kDorInfo ? 4 : 1;
    Fail(shownPath + ":" + std::to_string(portLine) + ": " + reason);
  }
  if (line.descriptor > 2 && fcntl(line.descriptor, F_GETFD) < 0) {
    const std::string what = "descriptor " + std::to_string(line.descriptor) +
                             " is not open: the BBS did not hand the caller's socket over";
    Fail(settings.socket >= 0 ? "--socket " + what : shownPath + ":2: " + what);
  }

  const std::string program = OwnDirectory() + "/zarnad";
  if (access(program.c_str(), X_OK) != 0) Fail(pc::Reason("cannot run " + program, errno));
  CheckNoHostFilesHere();

  HoldSignals();
  MakeNodeDir(drop.node);
  WriteNew(nodeDir + "/EXITINFO.BBS",
           door32::ExitInfoRecord(drop, ScreenLines(line.descriptor, drop.screenLines)));
  WriteNew(nodeDir + "/MODEM.RA", door32::ModemRecord());
  setenv("RA", nodeDir.c_str(), 1);
  setenv("ZARN_COM1", line.setting.c_str(), 1);
  setenv("ZARN_NODE", node.c_str(), 1);  // the door tells it to a monitor
  const int code = RunDoor(program);
  RemoveNodeDir();
  return code;
}
