#include "attach/status.h"

#include <array>
#include <charconv>

#include "attach/protocol.h"

namespace attach::status {
namespace {

constexpr std::array<std::string_view, 7> kPlaceNames = {"starting", "waiting", "menu", "advert",
                                                         "prompt",   "chat",    "shell"};

// A value on a line of its own: control bytes (LF above all) would end or bend the line.
std::string Clean(std::string_view value) {
  std::string out;
  for (const char c : value) out += static_cast<uint8_t>(c) < 32 || c == 127 ? ' ' : c;
  return out;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string_view PlaceName(Place place) {
  return kPlaceNames[static_cast<size_t>(place)];
}

bool PlaceFromName(std::string_view name, Place* place) {
  for (size_t i = 0; i < kPlaceNames.size(); ++i) {
    if (kPlaceNames[i] != name) continue;
    *place = static_cast<Place>(i);
    return true;
  }
  return false;
}

std::string Encode(const Status& s) {
  std::string out{attach::kStatus, static_cast<char>(kFormat)};
  auto field = [&out](std::string_view name, std::string_view value) {
    out.append(name).append("=").append(Clean(value)).append("\n");
  };
  field("node", std::to_string(s.node));
  field("name", s.name);
  field("handle", s.handle);
  field("baud", std::to_string(s.baud));
  field("line", s.line);
  field("place", PlaceName(s.place));
  field("board", s.board);
  field("since", std::to_string(s.since));
  field("lastkey", std::to_string(s.lastKey));
  field("sysop", s.sysop ? "1" : "0");
  return out;
}

bool Decode(std::string_view message, Status* status) {
  if (message.size() < 2 || message[0] != attach::kStatus ||
      static_cast<uint8_t>(message[1]) != kFormat)
    return false;
  Status s;
  std::string_view rest = message.substr(2);
  bool placeSeen = false;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;  // a cut message
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, equals), value = line.substr(equals + 1);
    bool good = true;
    if (name == "node") {
      good = ParseNumber(value, &s.node);
    } else if (name == "name") {
      s.name = value;
    } else if (name == "handle") {
      s.handle = value;
    } else if (name == "baud") {
      good = ParseNumber(value, &s.baud);
    } else if (name == "line") {
      s.line = value;
    } else if (name == "place") {
      good = placeSeen = PlaceFromName(value, &s.place);
    } else if (name == "board") {
      s.board = value;
    } else if (name == "since") {
      good = ParseNumber(value, &s.since);
    } else if (name == "lastkey") {
      good = ParseNumber(value, &s.lastKey);
    } else if (name == "sysop") {
      good = value == "0" || value == "1";
      s.sysop = value == "1";
    }
    if (!good) return false;
  }
  if (!placeSeen) return false;
  *status = s;
  return true;
}

}  // namespace attach::status
