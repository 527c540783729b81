#include "session/sysop_keys.h"

#include "platform/pc/pc.h"
#include "session/chat.h"
#include "session/input.h"
#include "session/shell.h"
#include "session/state.h"

namespace session {

namespace {
constexpr int kExitAfterChat = 5;
}  // namespace

void SetRedrawAfterShell(RedrawHook hook) {
  state.redrawAfterShell = hook;
}

void ServeSysopKey(uint8_t scanCode) {
  switch (scanCode) {
    case kScanAltC:
      SysopChat();
      pc::Terminate(kExitAfterChat);
    case kScanAltH:
      HangUp();
      break;
    case kScanAltJ:
      SysopShell();
      if (state.redrawAfterShell) state.redrawAfterShell();
      break;
    default:
      break;
  }
}

}  // namespace session
