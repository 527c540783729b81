// DOOR32.SYS, the drop file today's BBS packages write for a door: one value a line (CR LF
// or LF line ends), eleven lines.
#pragma once

#include <string>
#include <string_view>

namespace door32 {

struct DropFile {
  int commType = 0;      // line 1: 0 local, 1 serial, 2 telnet
  long commHandle = 0;   // line 2: the comm or socket handle
  long baudRate = 0;     // line 3
  std::string bbsName;   // line 4: software name and version
  std::string realName;  // line 6
  std::string alias;     // line 7: the caller's handle
  int emulation = 0;     // line 10: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics
  long node = 0;         // line 11
};

struct DropFileError {
  int line = 0;  // 1-based line the message is about
  std::string message;
};

// Reads the file's text. The lines the door does not use (user record number, security
// level, minutes left) must be there but are not looked at; lines after the eleventh are
// ignored, and so is an end-of-file byte (1Ah) after the last line.
bool ParseDropFile(std::string_view text, DropFile* drop, DropFileError* error);

}  // namespace door32
