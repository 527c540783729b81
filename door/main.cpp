// zarnad: the BBS advert door. Reads its configuration, takes over the caller's session from
// the host's files and runs the light-bar menu until Ctrl-X (exit code 0) or until the
// caller's carrier drops (exit code 5).
#include "console/console.h"
#include "door/config.h"
#include "door/menu.h"
#include "door/message_box.h"
#include "platform/pc/pc.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"

int main() {
  console::InitConsole();
  // The local ANSI driver and the program launcher take their initial state here too.
  session::InitOutput();
  session::InitInput();
  session::InitSession();
  door::InitConfig();
  door::InitMenu();

  door::savedMode = console::CurrentTextMode();
  session::DoorClearScreen();
  door::LoadConfig();
  session::StartSession();
  if (session::sessionInfo.screenLines > 25) {
    console::SetTextMode(console::kC80 + console::kFont8x8);
  } else {
    console::SetTextMode(console::kC80);
  }
  door::HideCursor();
  door::currentEntry = 1;
  door::previousEntry = 1;
  door::DrawMenuScreen();

  door::RunMenuLoop();

  console::SetTextMode(door::savedMode);
  door::ShowCursor();
  pc::Terminate(0);
}
