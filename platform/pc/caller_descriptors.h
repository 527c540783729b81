// Whether a caller's line (a ZARN_COM<n> setting: "stdio", "fd:N" or "fd:IN,OUT", a device
// path, each with an optional telnet: prefix) shares a descriptor with the sysop's side.
// Read from the environment at each call; a setting this cannot read counts as no line.
#pragma once

namespace pc {

// A caller's line named "stdio" while standard input or output is this process's own
// controlling terminal: the sysop's screen would be drawn on the caller's line.
bool CallersLineOnThisTerminal();
// Standard error is a caller's line: the same file as a descriptor that "stdio" or "fd:N"
// names, or the device that a device path names.
bool StandardErrorIsCallersLine();

}  // namespace pc
