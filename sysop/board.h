// zarnad-sysop DIR: a board of every door whose attach socket is in DIR (or that a pattern
// with %N names), one row each, kept up to date as doors start, change and end. Up and Down
// choose a node, Enter attaches to it as zarnad-sysop PATH does, and Ctrl-] there comes
// back to the board; Escape or Q leaves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/nodes.h"

namespace sysop {

// The board's rows for the nodes at the time now (Unix seconds): node, caller, where,
// since and idle, 78 characters each (the box's inside on an 80-column screen), CP437.
std::vector<std::string> BoardRows(const std::vector<monitor::Node>& nodes, int64_t now);
// The heading over them.
std::string BoardHeading();

// Serves the board until the sysop leaves; the exit code.
int RunBoard(const std::string& where);

}  // namespace sysop
