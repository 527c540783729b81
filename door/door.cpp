#include "door/door.h"

#include "ansi/ansi.h"
#include "console/console.h"
#include "door/config.h"
#include "door/menu.h"
#include "launch/resolve.h"
#include "platform/pc/pc.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"

namespace door {

void InitDoor() {
  console::InitConsole();
  ansi::InitAnsi();
  // The program launcher takes its initial state here as well.
  session::InitSession();
  session::InitOutput();
  session::InitInput();
  InitConfig();
  InitMenu();
}

void ChooseTextMode() {
  if (session::sessionInfo.screenLines > 25) {
    console::SetTextMode(console::kC80 + console::kFont8x8);
  } else {
    console::SetTextMode(console::kC80);
  }
}

void StartDoor() {
  savedMode = console::CurrentTextMode();
  session::DoorClearScreen();  // no caller output yet: the local screen only
  pc::BeginStartup();
  LoadConfig();
  session::StartSession();
  launch::RemoveLeftoverSwapFiles();  // the door's memory from runs that were killed
  pc::EndStartup();
  ChooseTextMode();
  console::HideCursor();
  currentEntry = 1;
  previousEntry = 1;
  DrawMenuScreen();
}

void EndDoor() {
  console::SetTextMode(savedMode);
  console::ShowCursor();
  pc::Terminate(0);
}

void RunDoor() {
  InitDoor();
  StartDoor();
  RunMenuLoop();
  EndDoor();
}

}  // namespace door
