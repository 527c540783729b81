// The local screen served on a Unix-domain socket (ZARN_LOCAL=socket:PATH) for a door that
// runs without a terminal of the sysop's: one sysop at a time attaches with zarnad-sysop,
// sees the model and types. Only the door's own user may attach, checked with the kernel's
// peer credentials on every connection. The socket is never made through a link or over a
// file that is not a dead socket of this user, has mode 0600 and is removed at every end.
// While no one is attached it is as no local screen: the model is shown nowhere. Any number
// of watchers (a board of nodes) may follow the door's status meanwhile, up to a bound.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "attach/door_status.h"
#include "attach/protocol.h"
#include "attach/screen_message.h"
#include "platform/pc/local.h"
#include "platform/pc/node_path.h"
#include "platform/pc/pc.h"
#include "platform/pc/posix.h"

namespace attach {
namespace {

// How long a door waits for the client's terminal once it has asked for it.
constexpr int kLendWaitMs = 5000;
// Connections that have not said what they want and watchers, together: a client that
// opens more gets refused rather than the door's descriptors running out.
constexpr size_t kMaxConnections = 32;

bool Address(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// A socket at the path that no process listens on any longer (its door was killed).
bool DeadSocketOfMine(const std::string& path, const sockaddr_un& address, std::string* error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    *error = pc::Reason("cannot look at " + path, errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    *error = path + " is a symbolic link (never followed)";
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    *error = path + " exists and is not a socket";
    return false;
  }
  if (st.st_uid != geteuid()) {
    *error = path + " is another user's socket";
    return false;
  }
  const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const bool dead =
      probe >= 0 &&
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno == ECONNREFUSED;
  if (probe >= 0) close(probe);
  if (!dead) *error = path + " is in use (another door serves its screen there)";
  return dead;
}

// The listening socket at path, made with mode 0600; *made is what was made there.
int Listen(const std::string& path, struct stat* made, std::string* error) {
  sockaddr_un address;
  if (!Address(path, &address)) {
    *error = "the path must have 1 to " + std::to_string(sizeof address.sun_path - 1) + " bytes";
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = pc::Reason("cannot open a socket", errno);
    return -1;
  }
  // bind() makes the file itself and fails on anything already there (a link too); the
  // mask makes it 0600 from the start, with no moment of a wider mode.
  for (int attempt = 0;; ++attempt) {
    const mode_t mask = umask(0177);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    umask(mask);
    if (bound == 0) break;
    if (bindError != EADDRINUSE || attempt > 0) {
      *error = pc::Reason("cannot make the socket " + path, bindError);
      close(fd);
      return -1;
    }
    if (!DeadSocketOfMine(path, address, error)) {
      close(fd);
      return -1;
    }
    unlink(path.c_str());  // a link put there meanwhile goes, never what it points to
  }
  if (listen(fd, 8) != 0 || lstat(path.c_str(), made) != 0 || !S_ISSOCK(made->st_mode)) {
    *error = pc::Reason("cannot listen on " + path, errno);
  } else if ((made->st_mode & 07777) != 0600) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(made->st_mode & 07777));
    *error = path + " was made with mode " + mode + ", not 0600 (a default ACL on its directory?)";
  } else {
    return fd;
  }
  unlink(path.c_str());
  close(fd);
  return -1;
}

class SocketLocalScreen final : public pc::local::LocalScreen {
 public:
  explicit SocketLocalScreen(std::string path) : path_(std::move(path)) {}
  ~SocketLocalScreen() override;

  bool Shown() override { return client_ >= 0; }
  void WaitDescriptors(std::vector<int>& fds) override;
  void PollKeys() override;
  int PendingKeyTimeoutMs() override { return -1; }  // the client decodes its keys
  void Refresh() override;
  void RefreshIfShown() override;
  bool RedrawPending() override { return false; }  // the client redraws itself
  void Bell() override { bell_ = client_ >= 0; }
  void Restore() override {}  // nothing of this machine's terminal was taken
  void Close() override;
  void CloseLeavingLastScreen() override;
  void Release() override {}  // the caller's line is never this socket
  void Suspend() override {}
  void Resume() override {}
  int LendTerminal() override;
  void TakeTerminalBack() override;
  void SetTitle(const std::string&) override {}

 private:
  bool Open();
  void Accept();
  void Refuse(int fd, const std::string& reason);
  void TakeRequests();
  void Seat(int fd);
  void TakeMessages();
  void Take(const std::string& message);
  void SendScreen();
  void Detach();
  void ForgetWatchers();

 public:
  // Sends the status to every watcher that has not had its latest change.
  void SendStatus();

 private:
  struct Watcher {
    int fd;
    uint64_t sent;  // the status changes it has had
  };

  std::string path_;
  enum class State { kUnopened, kServing, kFailed, kClosed } state_ = State::kUnopened;
  int listener_ = -1;
  struct stat made_ {};
  int client_ = -1;
  std::vector<int> undecided_;  // greeted, and not yet told what they want
  std::vector<Watcher> watchers_;
  int lent_ = -1;  // the client's terminal while a child has it
  bool bell_ = false;
  ScreenCopy copy_;
};

bool SocketLocalScreen::Open() {
  if (state_ == State::kUnopened) {
    // The host's door settings are the same for every node: the path names the node as %N.
    if (!pc::ExpandNodeNumber(path_, pc::NodeFromEnvironment(), &path_)) {
      state_ = State::kFailed;
      pc::local::ReportSetting("names %N (the node), but ZARN_NODE gives no node number",
                               "no local screen");
      return false;
    }
    if (!path_.empty() && path_[0] != '/') {
      // Removed at the end by the same name wherever the program has gone meanwhile.
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) path_ = std::string(cwd) + "/" + path_;
    }
    std::string error;
    listener_ = Listen(path_, &made_, &error);
    state_ = listener_ >= 0 ? State::kServing : State::kFailed;
    if (listener_ < 0) pc::local::ReportSetting(error, "no local screen");
  }
  return state_ == State::kServing;
}

void SocketLocalScreen::WaitDescriptors(std::vector<int>& fds) {
  if (!Open()) return;
  fds.push_back(listener_);
  if (client_ >= 0) fds.push_back(client_);
  fds.insert(fds.end(), undecided_.begin(), undecided_.end());
  for (const Watcher& w : watchers_) fds.push_back(w.fd);
}

void SocketLocalScreen::PollKeys() {
  if (!Open()) return;
  Accept();
  TakeRequests();
  TakeMessages();
}

void SocketLocalScreen::Refresh() {
  if (!Open()) return;
  Accept();
  TakeRequests();
  SendScreen();
  SendStatus();
}

void SocketLocalScreen::RefreshIfShown() {
  if (state_ == State::kServing) SendScreen();
}

// Every connection is checked: only the door's own user is greeted; the seat is taken with
// kAttach, one sysop at a time (TakeRequests).
void SocketLocalScreen::Accept() {
  if (pc::WatchedQuietJustNow(listener_)) return;  // no one has come since the last sleep's end
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    uid_t peer;
    if (!PeerUser(fd, &peer)) {
      Refuse(fd, "the peer's user is not known");
    } else if (peer != geteuid()) {
      Refuse(fd, "only the door's own user may attach (the door runs as user " +
                     std::to_string(geteuid()) + ", you are user " + std::to_string(peer) + ")");
    } else if (undecided_.size() + watchers_.size() >= kMaxConnections) {
      Refuse(fd, "too many connections at once");
    } else {
      const char hello[] = {kHello, static_cast<char>(kVersion)};
      if (Send(fd, std::string_view(hello, sizeof hello))) {
        undecided_.push_back(fd);
      } else {
        close(fd);
      }
    }
  }
}

void SocketLocalScreen::TakeRequests() {
  for (size_t i = 0; i < undecided_.size();) {
    const int fd = undecided_[i];
    std::string message;
    int passed;
    const int got = Receive(fd, &message, &passed);
    if (passed >= 0) close(passed);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ++i;
      continue;
    }
    undecided_.erase(undecided_.begin() + static_cast<std::ptrdiff_t>(i));
    if (got > 0 && message[0] == kAttach) {
      Seat(fd);
    } else if (got > 0 && message[0] == kWatch) {
      watchers_.push_back({fd, status::Changes() - 1});
      SendStatus();
    } else {
      close(fd);  // gone, or not a client of ours
    }
  }
  // A watcher sends nothing; what comes is its end.
  for (size_t i = 0; i < watchers_.size();) {
    std::string message;
    int passed;
    const int got = Receive(watchers_[i].fd, &message, &passed);
    if (passed >= 0) close(passed);
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
      ++i;
      continue;
    }
    close(watchers_[i].fd);
    watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void SocketLocalScreen::Seat(int fd) {
  if (client_ >= 0) {
    Refuse(fd, "another sysop is attached (one at a time)");
    return;
  }
  client_ = fd;
  bell_ = false;
  copy_.Invalidate();
  const char welcome[] = {kWelcome, static_cast<char>(kVersion)};
  if (!Send(client_, std::string_view(welcome, sizeof welcome))) {
    Detach();
    return;
  }
  status::SetSysopAttached(true);
  SendScreen();
}

void SocketLocalScreen::SendStatus() {
  if (watchers_.empty()) return;
  const uint64_t changes = status::Changes();
  std::string message;
  for (size_t i = 0; i < watchers_.size();) {
    Watcher& w = watchers_[i];
    if (w.sent != changes) {
      if (message.empty()) message = status::Encode(status::Current());
      if (Send(w.fd, message)) {
        w.sent = changes;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
        close(w.fd);  // a slow one gets the news at a later change
        watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
    }
    ++i;
  }
}

void SocketLocalScreen::ForgetWatchers() {
  for (const int fd : undecided_) close(fd);
  for (const Watcher& w : watchers_) close(w.fd);
  undecided_.clear();
  watchers_.clear();
}

void SocketLocalScreen::Refuse(int fd, const std::string& reason) {
  Send(fd, std::string(1, kRefused) + reason);
  close(fd);
}

void SocketLocalScreen::TakeMessages() {
  while (client_ >= 0) {
    std::string message;
    int fd;
    const int got = Receive(client_, &message, &fd);
    if (fd >= 0) close(fd);  // a terminal comes only when asked for (LendTerminal)
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      Detach();
      return;
    }
    Take(message);
  }
}

void SocketLocalScreen::Take(const std::string& message) {
  if (message[0] != kKeys) return;
  for (size_t i = 1; i + 1 < message.size(); i += 2)
    pc::PushKey(static_cast<uint8_t>(message[i]), static_cast<uint8_t>(message[i + 1]));
}

void SocketLocalScreen::SendScreen() {
  if (client_ < 0) return;
  const std::string message = copy_.Update(bell_);
  bell_ = false;
  if (message.empty() || Send(client_, message)) return;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
    copy_.Invalidate();  // a slow client gets the whole screen with a later update
  } else {
    Detach();
  }
}

void SocketLocalScreen::Detach() {
  if (client_ < 0) return;
  close(client_);
  client_ = -1;
  status::SetSysopAttached(false);
}

int SocketLocalScreen::LendTerminal() {
  if (client_ < 0) return -1;
  SendScreen();  // what the door showed last stays on the client's screen
  if (!Send(client_, std::string(1, kLend))) return -1;
  const uint64_t deadline = pc::MonotonicMs() + kLendWaitMs;
  while (client_ >= 0) {
    std::string message;
    int fd;
    const int got = Receive(client_, &message, &fd);
    if (got > 0 && message[0] == kTerminal && fd >= 0 && isatty(fd)) {
      lent_ = fd;
      return lent_;
    }
    if (fd >= 0) close(fd);
    if (got > 0 && (message[0] == kTerminal || message[0] == kNoTerminal)) break;
    if (got > 0) {
      Take(message);  // keys typed before the request came
      continue;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      Detach();
      break;
    }
    const uint64_t now = pc::MonotonicMs();
    if (now >= deadline) break;
    pollfd p{client_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(deadline - now));
  }
  TakeTerminalBack();  // no terminal came: the client takes its own again
  return -1;
}

void SocketLocalScreen::TakeTerminalBack() {
  if (lent_ >= 0) close(lent_);
  lent_ = -1;
  if (client_ >= 0 && !Send(client_, std::string(1, kBack))) Detach();
}

// Async-signal-safe: the socket goes only while it is still the one made here.
void SocketLocalScreen::Close() {
  if (state_ != State::kServing) return;
  state_ = State::kClosed;
  struct stat now {};
  if (lstat(path_.c_str(), &now) == 0 && now.st_dev == made_.st_dev && now.st_ino == made_.st_ino)
    unlink(path_.c_str());
}

// The client keeps the last screen; the end of the connection tells it the door has gone.
void SocketLocalScreen::CloseLeavingLastScreen() {
  RefreshIfShown();
  Close();
}

SocketLocalScreen::~SocketLocalScreen() {
  Close();
  status::SetChangeHook(nullptr);
  ForgetWatchers();
  if (lent_ >= 0) close(lent_);
  if (client_ >= 0) close(client_);
  if (listener_ >= 0) close(listener_);
}

SocketLocalScreen* served = nullptr;  // the one that sends the status, for its hook

pc::local::LocalScreen* MakeSocketScreen(const std::string& path) {
  served = new SocketLocalScreen(path);
  status::SetChangeHook([] {
    if (served) served->SendStatus();
  });
  return served;
}

}  // namespace
}  // namespace attach

// platform/pc chooses the local screen's kind but cannot reach up to this one: it is handed
// the maker before main. No code calls into this file, so the build names this symbol to the
// linker for every program that links attach/ (CMakeLists.txt), which keeps the file and
// with it this initialiser.
extern "C" const bool zarn_socket_screen_maker_set = [] {
  pc::local::SetSocketScreenMaker(&attach::MakeSocketScreen);
  return true;
}();
