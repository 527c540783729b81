#include "session/shell.h"

#include "attach/door_status.h"
#include "console/console.h"
#include "launch/environment.h"
#include "platform/dos/exec.h"
#include "platform/pc/pc.h"
#include "session/output.h"
#include "session/state.h"
#include "session/status_line.h"

namespace session {

void SysopShell() {
  const attach::status::PlaceScope shelled(attach::status::Place::kShell);
  DoorForeground(15);
  DoorBackground(0);
  SendLine("");
  SendLine("Sysop is shelled to DOS, please wait...");
  // The message's row is the one above the cursor now, also when its line break scrolled
  // the screens (on the last row, where the menu keeps the cursor), so that the return
  // message is written over it.
  const uint8_t messageRow = static_cast<uint8_t>(console::WhereY() - 1);

  console::SetTextAttr(7);
  console::ClearScreen();
  console::SetTextMode(console::kC80 + console::kFont8x8);
  console::WriteLine(" \xFE Shelling to DOS...");
  console::WriteLine("");
  // The interpreter runs on the sysop's terminal (local, or the attached sysop's), lent
  // after the caller's output has gone out and the screen was drawn, and taken back after.
  dos::SetChildTerminalHooks(pc::LendTerminalToChild, pc::TakeTerminalFromChild);
  const bool localScreen = pc::HasLocalKeyboard();
  launch::ExecSwap(launch::GetEnvValue("COMSPEC"), "", kShellSwapFlags, kShellParagraphs);
  // The sysop's terminal went while the interpreter had it (its window closed, an ssh
  // session dropped). With a caller the door goes on; with none nobody could end it.
  if (localScreen && !pc::HasLocalKeyboard() && !state.remoteActive) CarrierLost();

  // Not the 50-row mode again, even when the door used it before.
  console::SetTextMode(console::kC80);
  DrawStatusLine();
  DoorGotoXY(1, messageRow);  // beyond row 25 only the caller's cursor goes there
  DoorForeground(15);
  DoorBackground(0);
  SendLine("Sysop has returned, thank you for waiting.");
}

}  // namespace session
