#include "monitor/nodes.h"

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "attach/protocol.h"
#include "platform/pc/posix.h"

namespace monitor {
namespace {

// How long a door may take to greet and answer before it is shown as silent (it answers
// at its next wait; a door that runs a program for the sysop answers afterwards, and its
// row is brought up to date then).
constexpr int kAnswerMs = 2000;
// A socket that refuses connections: a door that has just made it and not yet listens, or
// one left by a door that was killed. Tried a few times, then left as it is.
constexpr int kRetryMs = 200;
constexpr int kRetries = 10;

bool SocketOfMine(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

bool ParsePlace(const std::string& text, Place* place, std::string* error) {
  *place = {};
  const size_t slash = text.find_last_of('/');
  const std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
  const size_t mark = text.find("%N");
  if (mark != std::string::npos) {
    if (slash != std::string::npos && mark < slash) {
      *error = "%N may stand only in the file name part";
      return false;
    }
    if (base.find("%N") != base.rfind("%N")) {
      *error = "%N may stand only once";
      return false;
    }
    place->dir = slash == std::string::npos ? "." : text.substr(0, slash);
    if (place->dir.empty()) place->dir = "/";
    place->pattern = base;
  } else {
    place->dir = text;
  }
  struct stat st {};
  if (stat(place->dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = place->dir + " is no directory";
    return false;
  }
  return true;
}

int NodeOfName(const Place& place, std::string_view name) {
  if (place.pattern.empty()) {
    size_t end = name.size();
    while (end > 0 && !(name[end - 1] >= '0' && name[end - 1] <= '9')) --end;
    size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    if (begin == end || end - begin > 6) return 0;
    return std::stoi(std::string(name.substr(begin, end - begin)));
  }
  const size_t mark = place.pattern.find("%N");
  const std::string_view before = std::string_view(place.pattern).substr(0, mark);
  const std::string_view after = std::string_view(place.pattern).substr(mark + 2);
  if (name.size() <= before.size() + after.size() || name.substr(0, before.size()) != before ||
      name.substr(name.size() - after.size()) != after)
    return -1;
  const std::string_view digits =
      name.substr(before.size(), name.size() - before.size() - after.size());
  if (digits.size() > 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stoi(std::string(digits));
}

bool AcceptableName(const Place& place, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (const char c : name)
    if (c == '/' || static_cast<uint8_t>(c) < 32 || c == 127) return false;
  return NodeOfName(place, name) >= 0;
}

struct NodeSet::Watch {
  Node node;
  int fd = -1;
  uint64_t deadline = 0;  // 0: none
  int retries = 0;
};

NodeSet::NodeSet(Place place) : place_(std::move(place)) {}

NodeSet::~NodeSet() {
  for (auto& w : watches_)
    if (w->fd >= 0) close(w->fd);
  if (inotify_ >= 0) close(inotify_);
  if (epoll_ >= 0) close(epoll_);
}

bool NodeSet::Open(std::string* error) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (epoll_ < 0 || inotify_ < 0) {
    *error = std::string("cannot follow the directory: ") + std::strerror(errno);
    return false;
  }
  if (inotify_add_watch(
          inotify_, place_.dir.c_str(),
          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR) < 0) {
    *error = "cannot follow " + place_.dir + ": " + std::strerror(errno);
    return false;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = inotify_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, inotify_, &event);
  Scan();
  return true;
}

// What the directory holds now: new sockets are asked, vanished ones forgotten.
void NodeSet::Scan() {
  for (size_t i = watches_.size(); i-- > 0;)
    if (!SocketOfMine(watches_[i]->node.path)) Forget(i);
  DIR* dir = opendir(place_.dir.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!AcceptableName(place_, name)) continue;
    const bool known = std::any_of(watches_.begin(), watches_.end(),
                                   [&](const auto& w) { return w->node.name == name; });
    if (!known && SocketOfMine(place_.dir + "/" + name)) Ask(name);
  }
  closedir(dir);
  Sort();
}

void NodeSet::Ask(const std::string& name) {
  auto watch = std::make_unique<Watch>();
  watch->node.name = name;
  watch->node.path = place_.dir + "/" + name;
  watch->node.fileNode = std::max(0, NodeOfName(place_, name));
  watches_.push_back(std::move(watch));
  Connect(*watches_.back());
}

void NodeSet::Connect(Watch& w) {
  std::string error;
  w.fd = attach::Connect(w.node.path, &error);
  uid_t door = 0;
  if (w.fd >= 0 && (!attach::PeerUser(w.fd, &door) || door != geteuid())) {
    close(w.fd);
    w.fd = -1;
    w.node.state = Node::State::kRefused;
    w.node.problem = "another user's door";
    return;
  }
  if (w.fd < 0) {
    w.node.state = Node::State::kSilent;
    w.node.problem = "no door there";
    w.deadline = w.retries++ < kRetries ? pc::MonotonicMs() + kRetryMs : 0;
    return;
  }
  w.node.state = Node::State::kAsking;
  w.deadline = pc::MonotonicMs() + kAnswerMs;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = w.fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, w.fd, &event);
}

// The door's messages; false once its connection has ended.
bool NodeSet::Take(Watch& w) {
  for (;;) {
    std::string message;
    int passed;
    const int got = attach::Receive(w.fd, &message, &passed);
    if (passed >= 0) close(passed);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (got == 0) return false;
    Node& node = w.node;
    if (message[0] == attach::kHello && message.size() >= 2 &&
        static_cast<uint8_t>(message[1]) == attach::kVersion) {
      if (!attach::Send(w.fd, std::string(1, attach::kWatch))) return false;
    } else if (message[0] == attach::kStatus && attach::status::Decode(message, &node.status)) {
      node.state = Node::State::kWatching;
      node.problem.clear();
      w.deadline = 0;
    } else {
      // Refused, an older door (which has just seated this connection: it is closed at
      // once), or something that is no door of ours.
      node.state = message[0] == attach::kRefused ? Node::State::kRefused : Node::State::kOlder;
      node.problem = message[0] == attach::kRefused ? "refused" : "cannot tell its status";
      w.deadline = 0;
      epoll_ctl(epoll_, EPOLL_CTL_DEL, w.fd, nullptr);
      close(w.fd);
      w.fd = -1;
      return true;
    }
  }
}

bool NodeSet::Update() {
  bool changed = false, rescan = false;
  epoll_event events[64];
  int n;
  while ((n = epoll_wait(epoll_, events, 64, 0)) > 0) {
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == inotify_) {
        char buffer[4096];
        while (read(inotify_, buffer, sizeof buffer) > 0) {
        }
        rescan = true;
        continue;
      }
      for (size_t k = 0; k < watches_.size(); ++k) {
        if (watches_[k]->fd != fd) continue;
        changed = true;
        if (!Take(*watches_[k])) {
          Forget(k);  // the door has ended
          rescan = true;
        }
        break;
      }
    }
    if (n < 64) break;
  }
  const uint64_t now = pc::MonotonicMs();
  for (size_t k = 0; k < watches_.size(); ++k) {
    Watch& w = *watches_[k];
    if (!w.deadline || now < w.deadline) continue;
    changed = true;
    w.deadline = 0;
    if (w.fd < 0) {
      Connect(w);  // a socket that refused: once more
    } else {
      w.node.state = Node::State::kSilent;
      w.node.problem = "no answer";
    }
  }
  if (rescan) {
    Scan();
    changed = true;
  }
  Sort();
  return changed;
}

int NodeSet::TimeoutMs() const {
  uint64_t next = 0;
  for (const auto& w : watches_)
    if (w->deadline && (!next || w->deadline < next)) next = w->deadline;
  if (!next) return -1;
  const uint64_t now = pc::MonotonicMs();
  return next <= now ? 0 : static_cast<int>(next - now);
}

void NodeSet::Forget(size_t index) {
  Watch& w = *watches_[index];
  if (w.fd >= 0) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, w.fd, nullptr);
    close(w.fd);
  }
  watches_.erase(watches_.begin() + static_cast<std::ptrdiff_t>(index));
}

void NodeSet::Sort() {
  std::stable_sort(watches_.begin(), watches_.end(), [](const auto& a, const auto& b) {
    if (a->node.Number() != b->node.Number()) return a->node.Number() < b->node.Number();
    return a->node.name < b->node.name;
  });
  nodes_.clear();
  for (const auto& w : watches_) nodes_.push_back(w->node);
}

bool NodeSet::PathOf(std::string_view name, std::string* path) const {
  if (!AcceptableName(place_, name)) return false;
  for (const auto& w : watches_) {
    if (w->node.name != name) continue;
    if (!SocketOfMine(w->node.path)) return false;
    *path = w->node.path;
    return true;
  }
  return false;
}

std::string WhereText(const Node& node) {
  using attach::status::Place;
  switch (node.state) {
    case Node::State::kAsking:
      return "asking...";
    case Node::State::kSilent:
    case Node::State::kOlder:
    case Node::State::kRefused:
      return node.problem;
    case Node::State::kWatching:
      break;
  }
  const attach::status::Status& s = node.status;
  std::string board = s.board;
  board.erase(0, board.find_first_not_of(' '));
  board.erase(board.find_last_not_of(' ') + 1);
  switch (s.place) {
    case Place::kStarting:
      return "starting";
    case Place::kWaiting:
      return "waiting for a caller";
    case Place::kMenu:
      return "menu";
    case Place::kAdvert:
      return "advert: " + board;
    case Place::kPrompt:
      return "prompt: " + board;
    case Place::kChat:
      return "chat with the sysop";
    case Place::kShell:
      return "sysop's shell";
  }
  return "";
}

std::string Age(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 100) return std::to_string(seconds) + "s";
  if (seconds < 100 * 60) return std::to_string(seconds / 60) + "m";
  if (seconds < 48 * 3600) return std::to_string(seconds / 3600) + "h";
  return std::to_string(seconds / 86400) + "d";
}

}  // namespace monitor
