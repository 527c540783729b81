// One setting for every node: a host's door settings are the same for all of its nodes, so a
// path that must differ per node (a socket, a serial device) names the node as %N.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// text with %N replaced by the node and %% by one %; any other % stays as it is. False when
// text names %N and node is empty (*out is then text unchanged).
bool ExpandNodeNumber(std::string_view text, std::string_view node, std::string* out);

// The door's node number, ZARN_NODE (set by zarnad-door32 from the drop file): its digits,
// or empty when it is unset or not a number.
std::string NodeFromEnvironment();

}  // namespace pc
