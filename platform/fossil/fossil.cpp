// The caller's line of each FOSSIL port: the line named by ZARN_COM<port+1>, chosen when
// the port is first used (see line.h), or the in-memory line a test put there.
#include "platform/fossil/fossil.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "attach/door_status.h"
#include "platform/fossil/line.h"
#include "platform/fossil/line_setting.h"
#include "platform/pc/caller_descriptors.h"
#include "platform/pc/cp437.h"
#include "platform/pc/node_path.h"
#include "platform/pc/pc.h"

namespace fossil {
namespace {

constexpr int kPorts = 256;

// Each port's line, null until the port is opened. Never destroyed: the lines stay usable
// by exit hooks that run after static destructors.
std::array<std::unique_ptr<Line>, kPorts>& Ports() {
  static auto* ports = new std::array<std::unique_ptr<Line>, kPorts>;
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
  attach::status::SetPlace(attach::status::Place::kWaiting);
  noticeHandler(Notice::kWaiting,
                "Waiting for a caller on " + endpoint + " - Escape gives a local session");
}

// The sysop gives up waiting for a caller with Escape; keys pressed meanwhile are spent.
bool SysopGaveUpWaiting() {
  bool escape = false;
  while (pc::KeyAvailable()) escape |= (pc::PopKey() & 0xff) == 27;
  return escape;
}

// The kind of line as the door's status names it.
std::string KindName(const LineSetting& setting) {
  static const char* const names[] = {"none", "listen", "connect", "fd", "stdio", "device"};
  return std::string(setting.telnet ? "telnet:" : "") + names[static_cast<int>(setting.kind)];
}

std::string VariableOf(int port) {
  return "ZARN_COM" + std::to_string(port + 1);
}

// A ZARN_COM<n> value read as a setting; false with the reason in *error.
bool ReadSetting(const char* value, LineSetting* setting, std::string* error) {
  // One setting for every node: a device or port may name the node as %N.
  std::string expanded;
  if (!pc::ExpandNodeNumber(value, pc::NodeFromEnvironment(), &expanded)) {
    *error = "names %N (the node), but ZARN_NODE gives no node number";
    return false;
  }
  return ParseLineSetting(expanded, setting, error);
}

// Every port's line as its setting stands, opened or not, for the sysop's side; a setting
// that cannot be read names no line (its port tells why when it is opened).
std::vector<pc::CallersLine> CallersLinesFromEnvironment() {
  std::vector<pc::CallersLine> lines;
  for (int port = 0; port < kPorts; ++port) {
    const char* value = std::getenv(VariableOf(port).c_str());
    LineSetting setting;
    std::string error;
    if (value && *value && ReadSetting(value, &setting, &error))
      lines.push_back(CallersLineOf(setting));
  }
  return lines;
}

// Before main, in the file every program with a port links: the sysop's screen may be
// chosen, and the start-up messages routed, before any line is opened.
[[maybe_unused]] const bool linesTold = (TellCallersLines(), true);

// The port's line: what ZARN_COM<port+1> names, or none when it is unset or cannot be
// used.
std::unique_ptr<Line> LineFromEnvironment(uint8_t port) {
  std::string name = VariableOf(port);
  const char* value = std::getenv(name.c_str());
  if (!value || !*value) return AbsentLine();
  LineSetting setting;
  std::string error;
  std::unique_ptr<Line> line;
  if (ReadSetting(value, &setting, &error)) {
    const char* charset = std::getenv("ZARN_CHARSET");
    std::string charsetError;
    if (charset && !ParseCharset(charset, &setting.charset, &charsetError))
      ReportBadLine("ZARN_CHARSET", charset, charsetError, "cp437");
    const char* terminal = std::getenv("ZARN_TERMINAL");
    std::string terminalError;
    if (terminal && !ParseTerminal(terminal, &setting.terminal, &terminalError))
      ReportBadLine("ZARN_TERMINAL", terminal, terminalError, "bbs");
    attach::status::SetLine(KindName(setting));
    line = OpenLine(setting, &error, &TellWaiting, &SysopGaveUpWaiting);
  }
  if (!line) {
    attach::status::SetLine("none");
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

void TellCallersLines() {
  pc::SetCallersLinesSource(&CallersLinesFromEnvironment);
}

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

void TransmitString(uint8_t port, std::string_view bytes) {
  LineOf(port).TransmitString(bytes);
}

void TransmitGlyph(uint8_t port, uint8_t ch) {
  LineOf(port).TransmitGlyph(ch);
}

TerminalKind CallerTerminal(uint8_t port) {
  return LineOf(port).Terminal();
}

uint8_t Receive(uint8_t port) {
  attach::status::CallerKey();
  return LineOf(port).Receive();
}

Status ExchangeAndRequestStatus(uint8_t port) {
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
  ResetWriteCallsForTest();
  SetStallMsForTest(0);
}

}  // namespace fossil
