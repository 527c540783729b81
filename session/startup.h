// Session start-up: the host's MODEM.RA (port number) and EXITINFO.BBS (the caller on line),
// found in the current directory or the host's system directory named by RA; the output
// layer's port, carrier and ANSI state; the program's own directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace session {

constexpr size_t kModemRecordSize = 1159;
constexpr size_t kExitInfoRecordSize = 2363;

using ModemRecord = std::array<uint8_t, kModemRecordSize>;
using ExitInfoRecord = std::array<uint8_t, kExitInfoRecordSize>;

struct SessionInfo {
  std::string userName;  // up to 35 characters
  std::string handle;
  uint16_t baudRate = 0;
  bool errorFreeConnect = false;
  std::string lastCallTime;  // up to 5
  std::string lastCallDate;  // up to 8
  uint8_t userAttrib = 0;    // bit 2: ANSI
  uint8_t userAttrib2 = 0;   // bit 1: AVATAR
  std::string birthDate;
  uint8_t screenLines = 0;
  bool exitInfoLoaded = false;
  std::string programDir;
};

// The records read (sessionInfo, modemRecord, exitInfoRecord) are in state.h.

// The whole start-up: modem file, port, carrier test, session file, ANSI on, program
// directory. The port's line opens at the carrier test; what it tells (the wait for a
// caller, a line that cannot be opened) is shown on the local screen.
void StartSession();
// May end the program (exit code 2, 3, 5 ... when the file cannot be opened, 100 when it
// holds no whole record, a part record or more records than a host writes, or is no regular
// file: a FIFO or a device).
void ReadModemFile();
// A missing file gives 24 lines and no caller data; one that cannot be read as for the
// modem file ends the program with exit code 100.
void ReadExitInfo();
// Fills sessionInfo from exitInfoRecord.
void TakeSessionFields();
// The run time's report of a fatal I/O error on the local screen; the exit code is the
// error number.
[[noreturn]] void IoError(int code, const std::string& name, const char* what);
// Directory of the running program with its trailing separator ("" without one).
std::string ProgramDir();

// Where a host file is read from: name alone when the current directory has an entry
// searchName, else RA, one backslash and openName. With warnNoRa, an empty RA draws the
// light-red notice on the local screen.
std::string LocateHostFile(const std::string& searchName, const std::string& openName,
                           bool warnNoRa);

}  // namespace session
