#include "session/startup.h"

#include <algorithm>

#include "attach/door_status.h"
#include "console/console.h"
#include "launch/environment.h"
#include "platform/dos/files.h"
#include "platform/fossil/fossil.h"
#include "platform/pc/pc.h"
#include "session/output.h"
#include "session/state.h"

namespace session {

namespace {

constexpr int kReadError = 100;

// A length-prefixed string of the record: the length byte, then up to capacity characters.
std::string PascalString(const ExitInfoRecord& r, size_t offset, size_t capacity) {
  size_t length = std::min<size_t>(r[offset], capacity);
  length = std::min(length, r.size() - offset - 1);
  return std::string(reinterpret_cast<const char*>(r.data()) + offset + 1, length);
}

uint16_t Word(const ExitInfoRecord& r, size_t offset) {
  return static_cast<uint16_t>(r[offset] | r[offset + 1] << 8);
}

// A host writes one record, seldom a few; a file of more is no host file.
constexpr size_t kMaxRecords = 100;

// Reads whole records of the file's size into the buffer one after another, so the last one
// stays; at least one is read. false when the file holds no whole record, ends in a part
// record or holds more than kMaxRecords (the door then ends, so a part read does not matter).
bool ReadRecords(dos::Handle handle, uint8_t* buffer, size_t size) {
  for (size_t records = 0;; ++records) {
    size_t got = 0;
    if (dos::Read(handle, buffer, size, &got) != dos::kOk) return false;
    if (got == 0) return records > 0;
    if (got < size || records == kMaxRecords) return false;
  }
}

// Opens a host file (only for reading, so a read-only file is used like any other) and reads
// it into buffer. Returns the open's DOS error, the file then unread; something other than a
// file in its place, a read error or a failed close ends the program.
int ReadHostFile(const std::string& path, uint8_t* buffer, size_t size) {
  dos::Handle handle;
  int error = dos::OpenRegularFile(path, &handle);
  if (error == dos::kErrReadFault) IoError(kReadError, path, "disk read error in");
  if (error) return error;
  bool ok = ReadRecords(handle, buffer, size);
  int closeError = dos::Close(handle);
  if (!ok) IoError(kReadError, path, "disk read error in");
  if (closeError) IoError(closeError, path, "cannot close");
  return dos::kOk;
}

// How long a line that cannot be opened stays on the local screen before the menu covers
// it; a local key ends the wait.
constexpr unsigned kLineNoticeHoldMs = 4000;

// Gives the sysop time to read the screen: until a local key (spent) or ms have passed. No
// wait without a local screen.
void HoldForSysop(unsigned ms) {
  if (!pc::HasLocalKeyboard()) return;
  const uint64_t until = pc::Milliseconds() + ms;
  while (!console::KeyPressed()) {
    const uint64_t now = pc::Milliseconds();
    if (now >= until) return;
    pc::WaitForInput(static_cast<int>(until - now));
  }
  while (console::KeyPressed()) console::ReadKey();
}

// The wait for a caller on the bottom row, cut to fit it, where it covers nothing that the
// start-up drew (the message box of a new configuration stands in the middle); the cursor
// and colours stay for the messages that follow.
void ShowWaitingLine(const std::string& text) {
  const int x = console::WhereX(), y = console::WhereY();
  const uint8_t attr = console::TextAttr();
  console::GotoXY(1, console::WindowHeight());
  console::SetTextAttr(7);
  console::ClearToEol();
  console::Write(std::string_view(text).substr(0, console::WindowWidth() - 1));
  console::GotoXY(x, y);
  console::SetTextAttr(attr);
}

// The caller's line tells the sysop here while it opens: on the local screen, like the other
// start-up messages (no caller output is active yet). A line that cannot be opened is
// held there for a moment, since the menu screen follows at once.
void ShowLineNotice(fossil::Notice kind, const std::string& text) {
  if (kind == fossil::Notice::kWaiting) return ShowWaitingLine(text);
  if (console::WhereX() != 1) console::WriteLine("");
  console::SetTextColor(kind == fossil::Notice::kNotOpened ? 12 : 7);
  console::WriteLine(text);
  if (kind == fossil::Notice::kNotOpened) HoldForSysop(kLineNoticeHoldMs);
}

}  // namespace

void IoError(int code, const std::string& name, const char* what) {
  console::WriteLine("Runtime error " + std::to_string(code) + ": " + what + " " + name);
  pc::Terminate(code);
}

std::string LocateHostFile(const std::string& searchName, const std::string& openName,
                           bool warnNoRa) {
  dos::FindData found;
  if (dos::FindFirst(searchName, dos::kAttrAny, &found) == dos::kOk) return openName;
  std::string ra = launch::GetEnvValue("RA");
  if (ra.empty() && warnNoRa) {
    console::SetTextColor(12);
    console::WriteLine("ENVIRONMENT VARIABLE RA NICHT GEFUNDEN!!!");
  }
  return ra + "\\" + openName;
}

void ReadModemFile() {
  std::string path = LocateHostFile("modem.RA", "MODEM.RA", true);
  int error = ReadHostFile(path, state.modemRecord.data(), state.modemRecord.size());
  if (error) IoError(error, path, "cannot open");
}

void ReadExitInfo() {
  std::string path = LocateHostFile("EXITINFO.BBS", "EXITINFO.BBS", false);
  if (ReadHostFile(path, state.exitInfoRecord.data(), state.exitInfoRecord.size()) != dos::kOk) {
    state.sessionInfo.screenLines = 24;
    state.sessionInfo.exitInfoLoaded = false;
    return;
  }
  state.sessionInfo.exitInfoLoaded = true;
}

void TakeSessionFields() {
  const ExitInfoRecord& r = state.exitInfoRecord;
  state.sessionInfo.baudRate = Word(r, 0);
  state.sessionInfo.userName = PascalString(r, 241, 35);
  state.sessionInfo.handle = PascalString(r, 507, 255);
  state.sessionInfo.lastCallTime = PascalString(r, 660, 5);
  state.sessionInfo.lastCallDate = PascalString(r, 666, 8);
  state.sessionInfo.userAttrib = r[675];
  state.sessionInfo.userAttrib2 = r[676];
  state.sessionInfo.screenLines = static_cast<uint8_t>(Word(r, 723) & 0xFF);
  state.sessionInfo.birthDate = PascalString(r, 1137, 255);
  state.sessionInfo.errorFreeConnect = r[1971] != 0;
}

std::string ProgramDir() {
  std::string path = dos::ProgramPath();
  size_t p = path.find_last_of("\\/");
  if (p == std::string::npos) return {};
  return path.substr(0, p + 1);
}

void StartSession() {
  ReadModemFile();
  state.comPort = static_cast<uint8_t>(state.modemRecord[0] - 1);
  fossil::SetNoticeHandler(&ShowLineNotice);  // the carrier test opens the port
  state.remoteActive = CarrierDetected(state.comPort);
  state.vtTerminal = fossil::CallerTerminal(state.comPort) == fossil::TerminalKind::kVt;
  // A caller who hung up before this test (or whose line could not be reached) leaves a
  // local session, which with nobody at the local keyboard nothing could ever end.
  if (!state.remoteActive && fossil::NamesCaller(state.comPort) && !pc::HasLocalKeyboard())
    CarrierLost();
  ReadExitInfo();
  if (state.sessionInfo.exitInfoLoaded) TakeSessionFields();
  attach::status::SetCaller(state.sessionInfo.userName, state.sessionInfo.handle,
                            state.sessionInfo.baudRate);
  state.ansiOn = true;
  state.sessionInfo.programDir = ProgramDir();
}

}  // namespace session
