// What a door tells about itself over its attach socket without taking the sysop's seat:
// the node, the caller, the line, where the caller is and since when, the caller's last key
// and whether a sysop is attached. The door keeps its own in door_status.h; the socket
// screen sends it to every watcher whenever it changes (see protocol.h).
//
// On the socket a status is one kStatus message: the kind byte, the format version, then
// "name=value" lines ended by LF, in any order. Values are bytes without control codes
// (names from host files stay CP437); a reader ignores names it does not know, so later
// versions may add fields. Times are Unix seconds of the door's clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace attach::status {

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

}  // namespace attach::status
