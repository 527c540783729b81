// What the door gets from a DOOR32.SYS: the host files it reads (an EXITINFO.BBS record of
// the caller and a MODEM.RA record naming port 1) and the ZARN_COM1 line of that port.
#pragma once

#include <string>
#include <string_view>

#include "door32/drop_file.h"

namespace door32 {

// The caller's record: real name and handle (cut to 35 characters), baud rate (at most
// 65535, the field's limit), the screen length and the ANSI bit (and the Avatar bit) from
// the emulation. Everything else is zero.
std::string ExitInfoRecord(const DropFile& drop, int screenLines);
// The host's modem record: COM1.
std::string ModemRecord();

struct LineChoice {
  std::string setting;  // the value of ZARN_COM1
  int descriptor = -1;  // the descriptor the caller is on (-1: none of ours, a device)
};

// Comm type 2 with a handle above 0: fd:N (telnet:fd:N when the socket still carries raw
// telnet); comm type 0, or a handle of 0 or less: stdio (telnet:stdio likewise for type
// 2); comm type 1: the serial device, which must be an absolute path. False with the
// reason when there is no device for a serial caller.
bool ChooseLine(const DropFile& drop, bool rawTelnet, std::string_view serialDevice,
                LineChoice* choice, std::string* error);

}  // namespace door32
