// The sysop's terminal (not yet attached: no local screen).
#include <cstdlib>

#include "platform/pc/local.h"
#include "platform/pc/pc.h"

namespace pc {
namespace local {

bool Present() {
  return false;
}
int KeyDescriptor() {
  return -1;
}
void PollKeys() {}
int PendingKeyTimeoutMs() {
  return -1;
}
void Refresh() {}
void Bell() {}
void RestoreTerminal() {}
bool SpeakerDevicePresent() {
  return false;
}
void SpeakerDeviceTone(unsigned) {}
bool PlainTextActive() {
  return false;
}
void PlainTextByte(uint8_t) {}
void FlushPlainText() {}

}  // namespace local

void ReleaseLocalTerminal() {}
void SuspendLocalTerminal() {}
void ResumeLocalTerminal() {}
void UsePlainTextWhenNotTerminal() {}
void CopyConsoleOutput(uint8_t ch) {
  if (local::PlainTextActive()) local::PlainTextByte(ch);
}

namespace {
[[maybe_unused]] const int atExit = std::atexit(local::RunExitHooks);
}

}  // namespace pc
