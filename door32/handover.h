// What the door gets from a DOOR32.SYS: the host files it reads (an EXITINFO.BBS record of
// the caller and a MODEM.RA record naming port 1) and the ZARN_COM1 line of that port.
#pragma once

#include <string>
#include <string_view>

#include "door32/drop_file.h"
#include "door32/options.h"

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

// The line the settings name (ZARN_COM1 as it stands; a socket as fd:N), else the drop
// file's: comm type 2 with a handle above 0: fd:N; comm type 0, or a handle of 0 or less
// (-1 is a host's stdio door): stdio; comm type 1: the serial device, which must be an
// absolute path. fd:N and the stdio of comm type 2 get telnet: when the settings say raw
// telnet. False with the reason when there is no device for a serial caller.
bool ChooseLine(const DropFile& drop, const LineSettings& settings, LineChoice* choice,
                std::string* error);

}  // namespace door32
