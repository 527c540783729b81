#include "door/door.h"

#include "ansi/ansi.h"
#include "console/console.h"
#include "door/config.h"
#include "door/menu.h"
#include "door/state.h"
#include "launch/resolve.h"
#include "platform/pc/pc.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/state.h"

namespace door {

void ChooseTextMode() {
  if (session::state.sessionInfo.screenLines > 25) {
    console::SetTextMode(console::kC80 + console::kFont8x8);
  } else {
    console::SetTextMode(console::kC80);
  }
}

void StartDoor() {
  state.savedMode = console::CurrentTextMode();
  session::DoorClearScreen();  // no caller output yet: the local screen only
  pc::BeginStartup();
  LoadConfig();
  session::StartSession();
  launch::RemoveLeftoverSwapFiles();  // the door's memory from runs that were killed
  pc::EndStartup();
  ChooseTextMode();
  console::HideCursor();
  state.currentEntry = 1;
  state.previousEntry = 1;
  DrawMenuScreen();
}

void EndDoor() {
  console::SetTextMode(state.savedMode);
  console::ShowCursor();
  pc::Terminate(0);
}

void RunDoor() {
  ResetDoor();
  StartDoor();
  RunMenuLoop();
  EndDoor();
}

}  // namespace door
