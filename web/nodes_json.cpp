#include "web/nodes_json.h"

#include <cstdio>

#include "platform/pc/cp437.h"

namespace web {
namespace {

void Escaped(std::string& out, char c) {
  const auto b = static_cast<unsigned char>(c);
  if (c == '"' || c == '\\') {
    out += '\\';
    out += c;
  } else if (b < 0x20 || b == 0x7F) {
    char code[8];
    std::snprintf(code, sizeof code, "\\u%04x", b);
    out += code;
  } else {
    out += c;
  }
}

const char* StateName(monitor::Node::State state) {
  switch (state) {
    case monitor::Node::State::kAsking:
      return "asking";
    case monitor::Node::State::kWatching:
      return "watching";
    case monitor::Node::State::kSilent:
      return "silent";
    case monitor::Node::State::kOlder:
      return "older";
    case monitor::Node::State::kRefused:
      return "refused";
  }
  return "";
}

}  // namespace

std::string JsonText(std::string_view cp437) {
  std::string out = "\"";
  for (const char c : cp437) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      pc::AppendCp437Utf8(out, static_cast<uint8_t>(c));
    } else {
      Escaped(out, c);
    }
  }
  return out + "\"";
}

std::string JsonUtf8(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) Escaped(out, c);
  return out + "\"";
}

std::string NodesJson(const std::vector<monitor::Node>& nodes, int64_t now) {
  std::string out = "{\"t\":\"nodes\",\"now\":" + std::to_string(now) + ",\"nodes\":[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const monitor::Node& n = nodes[i];
    const attach::status::Status& s = n.status;
    const bool known = n.state == monitor::Node::State::kWatching;
    if (i) out += ',';
    out += "{\"socket\":" + JsonText(n.name) + ",\"node\":" + std::to_string(n.Number()) +
           ",\"state\":\"" + StateName(n.state) + "\",\"where\":" + JsonText(monitor::WhereText(n));
    if (known) {
      out += ",\"place\":\"" + std::string(attach::status::PlaceName(s.place)) + "\"";
      out += ",\"caller\":" + JsonText(s.name) + ",\"handle\":" + JsonText(s.handle);
      out += ",\"board\":" + JsonText(s.board) + ",\"baud\":" + std::to_string(s.baud);
      out += ",\"line\":" + JsonText(s.line) + ",\"since\":" + std::to_string(s.since);
      out += ",\"lastkey\":" + std::to_string(s.lastKey);
      out += std::string(",\"sysop\":") + (s.sysop ? "true" : "false");
    }
    out += '}';
  }
  return out + "]}";
}

}  // namespace web
