// The board of nodes as the page reads it: one JSON object, {"t":"nodes", "now": Unix
// seconds, "nodes": [...]}, each node with its socket's name ("socket"), number, caller, where, the
// status fields and the row's state. Text from host files (CP437) becomes UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/nodes.h"

namespace web {

std::string NodesJson(const std::vector<monitor::Node>& nodes, int64_t now);
// A JSON string of CP437 text (quotes included).
std::string JsonText(std::string_view cp437);
// A JSON string of bytes that are already UTF-8, such as the widget's (quotes included).
std::string JsonUtf8(std::string_view utf8);

}  // namespace web
