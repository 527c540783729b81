// The drop files today's BBS packages write for a door, each one value a line (CR LF or LF
// line ends): DOOR32.SYS (eleven lines), DOOR.SYS (31 lines, or 52 in the newer form) and
// DORINFOn.DEF (thirteen lines, n the node). Which one a file is follows from its name.
#pragma once

#include <string>
#include <string_view>

namespace door32 {

// What the door needs of the caller, from whichever file.
struct DropFile {
  int commType = 0;     // 0 local, 1 serial, 2 telnet
  long commHandle = 0;  // the socket handle (telnet), the COM port number (serial)
  long baudRate = 0;
  std::string bbsName;  // software name and version (DOOR32.SYS only)
  std::string realName;
  std::string alias;  // the caller's handle (empty where the file has none)
  int emulation = 0;  // 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics
  long node = 0;
  int screenLines = 0;  // the caller's screen length; 0 where the file does not say
};

struct DropFileError {
  int line = 0;  // 1-based line the message is about
  std::string message;
};

enum class DropFileKind { kDoor32Sys, kDoorSys, kDorInfo };

// The kind of a file by its name (the last part of the path, any case): DOOR.SYS,
// DORINFO.DEF or DORINFOn.DEF (n a number, which is the node; 1 without one), and any
// other name a DOOR32.SYS. *node is set for DORINFOn.DEF only.
DropFileKind KindOfDropFile(std::string_view path, long* node);
// The name of a kind in messages ("DOOR.SYS").
const char* DropFileKindName(DropFileKind kind);

// Reads the file's text as the kind. The lines the door does not use must be there but are
// not looked at; lines after the last one of the kind are ignored, and so is an end-of-file
// byte (1Ah) after the last line. dorInfoNode is the node of a DORINFOn.DEF.
bool ParseDropFile(DropFileKind kind, std::string_view text, long dorInfoNode, DropFile* drop,
                   DropFileError* error);

}  // namespace door32
