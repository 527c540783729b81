// What a door tells about itself over its attach socket without taking the sysop's seat:
// the node, the caller, the line, where the caller is and since when, the caller's last key
// and whether a sysop is attached. The door's layers keep the one Status of the program up
// to date; the socket screen sends it to every watcher whenever it changes (see attach.h).
//
// On the socket a status is one kStatus message: the kind byte, the format version, then
// "name=value" lines ended by LF, in any order. Values are bytes without control codes
// (names from host files stay CP437); a reader ignores names it does not know, so later
// versions may add fields. Times are Unix seconds of the door's clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::status {

constexpr uint8_t kFormat = 1;

// Where the caller is. kStarting: the door has not reached its first screen yet.
enum class Place : uint8_t { kStarting, kWaiting, kMenu, kAdvert, kPrompt, kChat, kShell };

// The name a Place has on the socket ("waiting", "menu", ...), and back (false: unknown).
std::string_view PlaceName(Place place);
bool PlaceFromName(std::string_view name, Place* place);

struct Status {
  int node = 0;               // 0: the host named none
  std::string name;           // the caller's real name, from the host files
  std::string handle;         // and their alias
  uint32_t baud = 0;          // 0: local or unknown
  std::string line = "none";  // or "listen", "connect", "fd", "stdio", "device"; "telnet:" before
  Place place = Place::kStarting;
  std::string board;    // kAdvert, kPrompt: the board's name as the menu shows it
  int64_t since = 0;    // when the caller came to this place
  int64_t lastKey = 0;  // the caller's last key; 0 before the first
  bool sysop = false;   // a sysop is attached
  bool operator==(const Status&) const = default;
};

// The kStatus message of a status; Decode takes one (false when it is no such message, or
// of a format this reader does not know).
std::string Encode(const Status& status);
bool Decode(std::string_view message, Status* status);

// ---- The door's own status -------------------------------------------------------------
// Each change counts up Changes(), so that a sender can tell whether there is news.
const Status& Current();
uint64_t Changes();
void SetNode(int node);
void SetCaller(const std::string& name, const std::string& handle, uint32_t baud);
void SetLine(const std::string& kind);
// A new place (or board) starts its "since"; the same one again changes nothing.
void SetPlace(Place place, const std::string& board = "");
// A key from the caller; a change only when the second has moved on, so that typing costs
// watchers at most one message a second.
void CallerKey();
void SetSysopAttached(bool attached);
// Told at every change (the socket screen sends the news at once, as a door that is about
// to run a program waits in no loop of its own meanwhile).
using ChangeHook = void (*)();
void SetChangeHook(ChangeHook hook);

// For the time of a scope (the chat, the shell) the caller is elsewhere; then back where
// they were.
class PlaceScope {
 public:
  explicit PlaceScope(Place place);
  ~PlaceScope();
  PlaceScope(const PlaceScope&) = delete;
  PlaceScope& operator=(const PlaceScope&) = delete;

 private:
  Place place_;
  std::string board_;
};

// All as at start (tests).
void ResetForTest();

}  // namespace pc::status
