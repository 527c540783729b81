// Which descriptors are a caller's line, so that the sysop's screen and messages keep off
// them. The lines and their settings belong to the FOSSIL driver, the one reader of those
// settings: it tells this record what each line is, and is asked again at each question,
// so that the answers follow the settings as they stand. Without it there is no caller's
// line.
#pragma once

#include <string>
#include <vector>

namespace pc {

// A caller's line as the sysop's side needs to know it.
struct CallersLine {
  bool standardStreams = false;    // the line is standard input and output ("stdio")
  std::vector<int> descriptors{};  // the descriptors the line reads and writes
  std::string device{};            // the device it opens (a path), if any

  bool operator==(const CallersLine&) const = default;
};

// Gives the callers' lines as they stand; null: there are none.
using CallersLinesSource = std::vector<CallersLine> (*)();
void SetCallersLinesSource(CallersLinesSource source);
std::vector<CallersLine> CallersLines();

// A caller's line on standard input and output while one of them is this process's own
// controlling terminal: the sysop's screen would be drawn on the caller's line.
bool CallersLineOnThisTerminal();
// Standard error is a caller's line: the same file as one of its descriptors, or the
// device it opens.
bool StandardErrorIsCallersLine();

}  // namespace pc
