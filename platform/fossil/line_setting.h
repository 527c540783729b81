// What a ZARN_COM<n> value names: the kind of line (listen:[ADDRESS:]PORT,
// connect:[ADDRESS:]PORT, fd:N or fd:IN,OUT, stdio, a serial device path), whether it speaks
// telnet (the telnet: prefix; a listening line always does), and where it is. Only the text
// is read here: nothing is opened (OpenLine in line.h does that). ZARN_CHARSET and
// ZARN_TERMINAL are read by the caller of the parser into the two fields left at their
// defaults. A new kind of line is added in this folder alone: its form and what it tells the
// sysop's side here, how it is opened in line.cpp.
#pragma once

#include <string>
#include <string_view>

#include "platform/fossil/charset.h"
#include "platform/pc/caller_descriptors.h"

namespace fossil {

// A parsed ZARN_COM<n> value.
struct LineSetting {
  enum class Kind { kNone, kListen, kConnect, kFd, kStdio, kDevice };
  Kind kind = Kind::kNone;
  bool telnet = false;
  std::string address;  // listen, connect: a numeric address (loopback when not given)
  int tcpPort = 0;
  int inFd = -1;  // fd: the descriptor read from (and written to unless outFd differs)
  int outFd = -1;
  std::string path;                            // device
  Charset charset = Charset::kCp437;           // from ZARN_CHARSET
  TerminalKind terminal = TerminalKind::kBbs;  // from ZARN_TERMINAL
};

// Reads a ZARN_COM<n> value (empty: no line). False with a short reason in *error.
bool ParseLineSetting(std::string_view text, LineSetting* setting, std::string* error);

// What the sysop's side must keep off (pc::CallersLine): the descriptors a setting hands
// over and the device it opens. A socket the door makes itself is no one else's.
pc::CallersLine CallersLineOf(const LineSetting& setting);

}  // namespace fossil
