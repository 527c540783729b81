// The sysop's view of every door on the host: the attach sockets in one directory (or those
// a pattern with %N names), each watched for its status (see attach/status.h), followed
// as doors start, change and end. It waits in no loop of its own: the program polls Fd()
// (readable when there is news) with TimeoutMs() and calls Update(), so an idle set of
// doors costs no wake-up at all.
//
// Only what is in the directory is looked at: names without "/", never a symbolic link,
// only sockets of this user, and a door only when the kernel says its process runs as this
// user too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attach/status.h"

namespace monitor {

// Where the sockets are: a directory (every socket in it), or a file name pattern whose last
// part holds %N for the node number (/run/zarn/node%N.sock).
struct Place {
  std::string dir;
  std::string pattern;  // the file name part; empty: every socket
};
// False with the reason when the text is no directory or no such pattern.
bool ParsePlace(const std::string& text, Place* place, std::string* error);

// The file name's node number by the pattern (the digits %N stands for); -1 when the name
// does not fit. Without a pattern, the last digits of the name, or 0 when it has none.
int NodeOfName(const Place& place, std::string_view name);
// Whether a name from a client may be looked up in the directory: a plain file name (no
// "/", not "." or "..", no NUL or control byte) that fits the pattern.
bool AcceptableName(const Place& place, std::string_view name);

struct Node {
  enum class State {
    kAsking,    // connected, no answer yet
    kWatching,  // status holds the door's latest
    kSilent,    // no answer within a moment (busy, or not a door)
    kOlder,     // a door that cannot tell its status
    kRefused,   // the door refused (another user's, too many clients)
  };
  std::string name;  // the socket's file name in the directory
  std::string path;
  int fileNode = 0;  // the node number the name gives
  State state = State::kAsking;
  attach::status::Status status;
  std::string problem;  // kSilent, kOlder, kRefused: why, in a few words
  // The node number shown: the door's own, else the file name's.
  int Number() const { return status.node ? status.node : fileNode; }
};

class NodeSet {
 public:
  explicit NodeSet(Place place);
  ~NodeSet();
  NodeSet(const NodeSet&) = delete;
  NodeSet& operator=(const NodeSet&) = delete;

  // Starts following the directory and asks every door there; false with the reason.
  bool Open(std::string* error);
  // Readable when a door or the directory has news.
  int Fd() const { return epoll_; }
  // Until the next moment a silent door is given up or a refused connect tried again; -1:
  // nothing is pending.
  int TimeoutMs() const;
  // Takes all that has come (never blocks); true when a node's row may have changed.
  bool Update();
  // By node number, then name.
  const std::vector<Node>& Nodes() const { return nodes_; }
  // The path of a node's socket by its file name, only for a socket of this set.
  bool PathOf(std::string_view name, std::string* path) const;

 private:
  struct Watch;
  void Scan();
  void Ask(const std::string& name);
  void Connect(Watch& watch);
  bool Take(Watch& watch);
  void Forget(size_t index);
  void Sort();

  Place place_;
  int epoll_ = -1, inotify_ = -1;
  std::vector<Node> nodes_;
  std::vector<std::unique_ptr<Watch>> watches_;  // one for each node, by name
};

// The text a node's place has on the board ("menu", "advert: Nite Owl", "no answer").
std::string WhereText(const Node& node);
// "12s", "4m", "2h", "3d" for a number of seconds (0 and less: "0s").
std::string Age(int64_t seconds);

}  // namespace monitor
