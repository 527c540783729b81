// The caller's line of each FOSSIL port: an in-memory line for tests, or the real line
// named by ZARN_COM<port+1> (see line.h).
#include "platform/fossil/fossil.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/fossil/line.h"
#include "platform/pc/pc.h"

namespace fossil {
namespace {

struct Port {
  bool opened = false;
  std::unique_ptr<MemoryLine> memory;
  std::unique_ptr<Line> line;  // null: no line, no carrier
};

// Never destroyed: the lines stay usable by exit hooks that run after static destructors.
std::array<Port, 256>& Ports() {
  static auto* ports = new std::array<Port, 256>;
  return *ports;
}

// Output still queued at exit gets this long to leave before the line counts as dead.
constexpr int kExitStallMs = 2000;
constexpr int kWaitStallMs = 60 * 1000;

void FlushAtExit() {
  for (Port& p : Ports()) {
    if (!p.line) continue;
    p.line->Flush(kExitStallMs);
    p.line->RestoreTerminal();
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

// One line on the local console's standard error; the value is shown with control
// bytes escaped so it cannot move the sysop's cursor.
void ReportBadLine(const std::string& name, const char* value, const std::string& reason,
                   const char* outcome = "no carrier") {
  std::string shown;
  for (const char* c = value; *c; ++c) {
    unsigned char b = static_cast<unsigned char>(*c);
    if (b < 32 || b == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      shown += hex;
    } else {
      shown += *c;
    }
  }
  // The sysop's screen may be the presenter's alternate screen: the line goes to the main
  // screen (seen there when the door ends) and the presenter draws its screen again. A
  // terminal left in raw mode needs CR LF.
  pc::SuspendLocalTerminal();
  std::fprintf(stderr, "%s: %s=%s: %s - %s%s", program_invocation_short_name, name.c_str(),
               shown.c_str(), reason.c_str(), outcome, isatty(2) ? "\r\n" : "\n");
  std::fflush(stderr);
  pc::ResumeLocalTerminal();
}

}  // namespace

void OpenPort(uint8_t port) {
  Port& p = Ports()[port];
  if (p.opened) return;
  p.opened = true;
  std::string name = "ZARN_COM" + std::to_string(port + 1);
  const char* value = std::getenv(name.c_str());
  if (!value || !*value) return;
  LineSetting setting;
  std::string error;
  if (!ParseLineSetting(value, &setting, &error)) {
    ReportBadLine(name, value, error);
    return;
  }
  const char* charset = std::getenv("ZARN_CHARSET");
  if (charset && !ParseCharset(charset, &setting.charset, &error))
    ReportBadLine("ZARN_CHARSET", charset, error, "cp437");
  p.line = Line::Open(setting, &error);
  if (!p.line) {
    ReportBadLine(name, value, error);
    return;
  }
  RegisterHooks();
}

void Transmit(uint8_t port, uint8_t ch) {
  OpenPort(port);
  Port& p = Ports()[port];
  if (p.memory) {
    ++p.memory->calls;
    p.memory->sent.push_back(static_cast<char>(ch));
    return;
  }
  if (p.line) p.line->Transmit(ch);
}

uint8_t Receive(uint8_t port) {
  OpenPort(port);
  Port& p = Ports()[port];
  if (p.memory) {
    ++p.memory->calls;
    // An empty in-memory line can never get more input: the byte a dropped line gives.
    if (p.memory->incoming.empty()) return 0;
    uint8_t ch = static_cast<uint8_t>(p.memory->incoming.front());
    p.memory->incoming.erase(0, 1);
    return ch;
  }
  return p.line ? p.line->Receive() : 0;
}

Status RequestStatus(uint8_t port) {
  OpenPort(port);
  Port& p = Ports()[port];
  if (p.memory) {
    ++p.memory->calls;
    Status s;
    s.dataWaiting = !p.memory->incoming.empty();
    s.carrier = p.memory->carrier;
    return s;
  }
  return p.line ? p.line->Status() : Status{};
}

void LowerDtr(uint8_t port) {
  OpenPort(port);
  Port& p = Ports()[port];
  if (p.memory) {
    ++p.memory->calls;
    p.memory->dtrLowered = true;
    p.memory->carrier = false;
    return;
  }
  if (p.line) p.line->LowerDtr();
}

void FlushAll() {
  for (Port& p : Ports())
    if (p.line) p.line->Flush(kWaitStallMs);
}

MemoryLine& UseMemoryLine(uint8_t port) {
  Port& p = Ports()[port];
  p = Port{};
  p.opened = true;
  p.memory = std::make_unique<MemoryLine>();
  return *p.memory;
}

void ResetForTest() {
  for (Port& p : Ports()) p = Port{};
  ResetLineWriteCalls();
}

uint64_t WriteCallsForTest() {
  return LineWriteCalls();
}

}  // namespace fossil
