#include "session/state.h"

#include "ansi/ansi.h"
#include "console/console.h"
#include "launch/state.h"
#include "platform/pc/pc.h"
#include "session/output.h"

namespace session {

SessionState state;

void ResetSession() {
  console::InitConsole();
  ansi::InitAnsi();
  launch::ResetLauncher();
  state = SessionState{};
  // A host sends SIGHUP when the caller drops, often before the line shows it.
  pc::SetHangUpHandler(&CarrierLost);
}

}  // namespace session
