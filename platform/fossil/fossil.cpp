// The caller's line of each FOSSIL port: the line named by ZARN_COM<port+1>, chosen when
// the port is first used (see line.h), or the in-memory line a test put there.
#include "platform/fossil/fossil.h"

#include <array>
#include <cstdlib>

#include "platform/fossil/line.h"
#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"

namespace fossil {
namespace {

// Each port's line, null until the port is opened. Never destroyed: the lines stay usable
// by exit hooks that run after static destructors.
std::array<std::unique_ptr<Line>, 256>& Ports() {
  static auto* ports = new std::array<std::unique_ptr<Line>, 256>;
  return *ports;
}

// Output still queued at exit gets this long to leave before the line counts as dead.
constexpr int kExitStallMs = 2000;

void FlushAtExit() {
  for (auto& line : Ports()) {
    if (!line) continue;
    line->Flush(kExitStallMs);
    line->RestoreTerminal();
  }
}

void RegisterHooks() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  pc::AddBeforeWaitHook(&FlushAll);
  pc::AddExitHook(&FlushAtExit);
  std::atexit(&FlushAtExit);  // a return from main as well; running it twice is harmless
}

// A notice as one line on the local console's standard error.
void NoticeToStandardError(Notice, const std::string& text) {
  // The sysop's screen may be the presenter's alternate screen: the line goes to the main
  // screen (seen there when the door ends) and the presenter draws its screen again. A
  // terminal left in raw mode needs CR LF.
  pc::SuspendLocalTerminal();
  std::fprintf(stderr, "%s: %s%s", program_invocation_short_name, text.c_str(),
               isatty(2) ? "\r\n" : "\n");
  std::fflush(stderr);
  pc::ResumeLocalTerminal();
}

NoticeHandler noticeHandler = &NoticeToStandardError;

// The value is shown with control bytes escaped so it cannot move the sysop's cursor.
void ReportBadLine(const std::string& name, const char* value, const std::string& reason,
                   const char* outcome = "no carrier") {
  const std::string shown = pc::ShownWithoutControlBytes(value);
  Notice kind = reason == kWaitGivenUp ? Notice::kGivenUp : Notice::kNotOpened;
  noticeHandler(kind, name + "=" + shown + ": " + reason + " - " + outcome);
}

void TellWaiting(const std::string& endpoint) {
  noticeHandler(Notice::kWaiting,
                "Waiting for a caller on " + endpoint + " - Escape gives a local session");
}

// The port's line: what ZARN_COM<port+1> names, or none when it is unset or cannot be
// used.
std::unique_ptr<Line> LineFromEnvironment(uint8_t port) {
  std::string name = "ZARN_COM" + std::to_string(port + 1);
  const char* value = std::getenv(name.c_str());
  if (!value || !*value) return AbsentLine();
  LineSetting setting;
  std::string error;
  std::unique_ptr<Line> line;
  if (ParseLineSetting(value, &setting, &error)) {
    const char* charset = std::getenv("ZARN_CHARSET");
    std::string charsetError;
    if (charset && !ParseCharset(charset, &setting.charset, &charsetError))
      ReportBadLine("ZARN_CHARSET", charset, charsetError, "cp437");
    line = OpenLine(setting, &error, &TellWaiting);
  }
  if (!line) {
    ReportBadLine(name, value, error);
    return AbsentLine(error != kWaitGivenUp);
  }
  RegisterHooks();
  return line;
}

Line& LineOf(uint8_t port) {
  OpenPort(port);
  return *Ports()[port];
}

}  // namespace

void SetNoticeHandler(NoticeHandler handler) {
  noticeHandler = handler ? handler : &NoticeToStandardError;
}

void OpenPort(uint8_t port) {
  auto& line = Ports()[port];
  if (!line) line = LineFromEnvironment(port);
}

void Transmit(uint8_t port, uint8_t ch) {
  LineOf(port).Transmit(ch);
}

uint8_t Receive(uint8_t port) {
  return LineOf(port).Receive();
}

Status RequestStatus(uint8_t port) {
  return LineOf(port).Status();
}

void LowerDtr(uint8_t port) {
  LineOf(port).LowerDtr();
}

bool NamesCaller(uint8_t port) {
  return LineOf(port).NamesCaller();
}

void FlushAll() {
  for (auto& line : Ports())
    if (line) line->Flush(StallMs());
}

MemoryLine& UseMemoryLine(uint8_t port) {
  auto line = std::make_unique<MemoryLine>();
  MemoryLine& memory = *line;
  Ports()[port] = std::move(line);
  return memory;
}

void ResetForTest() {
  for (auto& line : Ports()) line.reset();
  SetNoticeHandler(nullptr);
  ResetLineWriteCalls();
  SetStallMsForTest(0);
}

uint64_t WriteCallsForTest() {
  return LineWriteCalls();
}

}  // namespace fossil
