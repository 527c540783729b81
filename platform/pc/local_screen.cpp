// The choice of the local screen's kind (ZARN_LOCAL), the calls that go to the kind in use,
// the kind "none", and the speaker device.
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc/cp437.h"
#include "platform/pc/local.h"
#include "platform/pc/pc.h"

namespace pc {
namespace {

// The model runs, shown nowhere; there are no local keys.
class NoLocalScreen final : public local::LocalScreen {
 public:
  bool Shown() override { return false; }
  void WaitDescriptors(std::vector<int>&) override {}
  void PollKeys() override {}
  int PendingKeyTimeoutMs() override { return -1; }
  void Refresh() override {}
  void RefreshIfShown() override {}
  bool RedrawPending() override { return false; }
  void Bell() override {}
  void Restore() override {}
  void Close() override {}
  void CloseLeavingLastScreen() override {}
  void Release() override {}
  void Suspend() override {}
  void Resume() override {}
  int LendTerminal() override { return -1; }
  void TakeTerminalBack() override {}
  void SetTitle(const std::string&) override {}
};

// Null until the first use decides; read by the signal handlers, which never decide.
local::LocalScreen* volatile screen = nullptr;
// Handed in before main by attach/ when the program links it; constant-initialised, so it is
// null before any initialiser runs and none runs after to reset it.
local::SocketScreenMaker socketScreenMaker = nullptr;

local::LocalScreen* TerminalOrNone() {
  local::LocalScreen* terminal = local::OpenTerminalScreen();
  return terminal ? terminal : local::NoScreen();
}

local::LocalScreen* Choose() {
  const char* value = std::getenv("ZARN_LOCAL");
  if (!value || !*value) return TerminalOrNone();
  if (std::strcmp(value, "none") == 0) return local::NoScreen();
  if (std::strncmp(value, "socket:", 7) == 0) {
    if (socketScreenMaker) return socketScreenMaker(value + 7);
    local::ReportSetting("this program serves no socket", "no local screen");
    return local::NoScreen();
  }
  local::ReportSetting("not \"none\" or \"socket:PATH\"", "the terminal is the local screen");
  return TerminalOrNone();
}

// ZARN_LOCAL keeps the sysop away from this machine's speaker too ("none", a socket).
bool SysopAtThisMachine() {
  const char* value = std::getenv("ZARN_LOCAL");
  return !value || (std::strcmp(value, "none") != 0 && std::strncmp(value, "socket:", 7) != 0);
}

int speakerFd = -2;  // -2: not looked for yet

int SpeakerFd() {
  if (speakerFd != -2) return speakerFd;
  speakerFd = -1;
  if (!SysopAtThisMachine()) return speakerFd;
  glob_t found{};
  if (glob("/dev/input/by-path/*-event-spkr", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc && speakerFd < 0; ++i)
      speakerFd = open(found.gl_pathv[i], O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  }
  globfree(&found);
  return speakerFd;
}

}  // namespace

namespace local {

void ReportSetting(const std::string& reason, const char* outcome) {
  const char* value = std::getenv("ZARN_LOCAL");
  ReportBadSetting("ZARN_LOCAL", value ? value : "", reason, outcome);
}

void SetSocketScreenMaker(SocketScreenMaker maker) {
  socketScreenMaker = maker;
}

LocalScreen* NoScreen() {
  static auto* none = new NoLocalScreen;
  return none;
}

LocalScreen& Current() {
  if (!screen) screen = Choose();
  return *screen;
}

bool Present() {
  return Current().Shown();
}
void WaitDescriptors(std::vector<int>& fds) {
  Current().WaitDescriptors(fds);
}
void PollKeys() {
  Current().PollKeys();
}
int PendingKeyTimeoutMs() {
  return Current().PendingKeyTimeoutMs();
}
void Refresh() {
  Current().Refresh();
}
bool RedrawPending() {
  return Current().RedrawPending();
}
void Bell() {
  Current().Bell();
}

// The exit path decides nothing: what was never taken has nothing to give back.
void RefreshIfShown() {
  if (screen) screen->RefreshIfShown();
}
void RestoreTerminal() {
  if (screen) screen->Restore();
}
void CloseTerminal() {
  if (screen) screen->Close();
}
void CloseTerminalLeavingLastScreen() {
  WriteStartupScreen();  // an end before the start-up was over
  Current().CloseLeavingLastScreen();
}

bool SpeakerDevicePresent() {
  return SpeakerFd() >= 0;
}

void SpeakerDeviceTone(unsigned hz) {
  const int fd = SpeakerFd();
  if (fd < 0) return;
  input_event ev{};
  ev.type = EV_SND;
  ev.code = SND_TONE;
  ev.value = static_cast<int>(hz);
  ssize_t ignored = write(fd, &ev, sizeof ev);
  (void)ignored;
}

void ResetForTest() {
  if (screen && screen != NoScreen()) delete screen;
  screen = nullptr;
  if (speakerFd >= 0) close(speakerFd);
  speakerFd = -2;
}

}  // namespace local

void ReportBadSetting(const std::string& name, const char* value, const std::string& reason,
                      const char* outcome) {
  const std::string shown = ShownWithoutControlBytes(value);
  // While the kind is being chosen there is nothing to hand back. A terminal left in raw
  // mode needs CR LF.
  local::LocalScreen* const current = screen;
  if (current) current->Suspend();
  std::fprintf(stderr, "%s: %s=%s: %s - %s%s", program_invocation_short_name, name.c_str(),
               shown.c_str(), reason.c_str(), outcome, isatty(2) ? "\r\n" : "\n");
  std::fflush(stderr);
  if (current) current->Resume();
}

void ReleaseLocalTerminal() {
  local::Current().Release();
}

void SuspendLocalTerminal() {
  local::Current().Suspend();
}

void ResumeLocalTerminal() {
  local::Current().Resume();
}

int LendTerminalToChild() {
  return local::Current().LendTerminal();
}

void TakeTerminalFromChild() {
  local::Current().TakeTerminalBack();
}

void SetLocalTitle(const std::string& text) {
  local::Current().SetTitle(text);
}

}  // namespace pc
