#include "door/menu.h"

#include <string>
#include <string_view>

#include "attach/door_status.h"
#include "console/console.h"
#include "door/config.h"
#include "door/prompts.h"
#include "platform/pc/pc.h"
#include "session/advert_file.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/sysop_keys.h"

namespace door {

uint8_t currentEntry;
uint8_t previousEntry;
uint8_t menuKey;
uint16_t savedMode;

const char kCreditLine[] = "ZaRN!ADVERTS (c) ZaRN Crew!";
static_assert(sizeof kCreditLine - 1 == 27);

namespace {

constexpr uint8_t kUp = 72;
constexpr uint8_t kDown = 80;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCtrlX = 24;

// The title screen, looked for in the current directory.
constexpr char kTitleName[] = "ZARN!AD";

// A screen file shown whole: no key stops it.
void ShowScreenFile(std::string_view name) {
  uint8_t stopKey = 0;
  session::ShowAnsiFile(name, {}, {}, &stopKey);
}

}  // namespace

void InitMenu() {
  currentEntry = 1;
  previousEntry = 1;
  menuKey = 0;
  savedMode = 0;
}

void ParkCursor() {
  session::DoorGotoXY(1, session::sessionInfo.screenLines);
}

void DrawRow(uint8_t i, uint8_t t, uint8_t f) {
  if (i < 1 || i > doorConfig.entryCount) return;
  const AdvertEntry& e = doorConfig.entries[i - 1];
  session::DoorColor(t, f);
  session::DoorGotoXY(doorConfig.boxX, static_cast<uint8_t>(doorConfig.boxY + i));
  session::SendString(e.displayName);
  session::DoorColor(f, f);
  if (doorConfig.barLength > e.displayName.size())
    session::SendString(std::string(doorConfig.barLength - e.displayName.size(), '\xDB'));
}

void DrawBar() {
  // With no boards configured there is no row to draw: the cursor is only parked.
  if (previousEntry != currentEntry)
    DrawRow(previousEntry, doorConfig.foreground, doorConfig.background);
  DrawRow(currentEntry, doorConfig.foreground, doorConfig.lightbar);
  ParkCursor();
}

void MoveBar() {
  if (doorConfig.entryCount == 0) return;
  previousEntry = currentEntry;
  if (menuKey == kUp) --currentEntry;
  if (menuKey == kDown) ++currentEntry;
  if (currentEntry == 0) currentEntry = doorConfig.entryCount;
  if (currentEntry == doorConfig.entryCount + 1) currentEntry = 1;
}

void DrawMenuScreen() {
  session::DoorColor(0, 0);
  session::DoorClearScreen();
  ShowScreenFile(kTitleName);
  session::DoorGotoXY(9, 23);
  session::DoorColor(8, 0);
  session::SendString(kCreditLine);
  for (uint8_t i = 1; i <= doorConfig.entryCount; ++i)
    DrawRow(i, doorConfig.foreground, doorConfig.background);
  DrawBar();
}

void ShowAdvert(const std::string& path) {
  session::DoorColor(0, 0);
  session::DoorClearScreen();
  ShowScreenFile(path);
  const uint32_t seed = static_cast<uint32_t>(pc::Milliseconds());
  // A caller who hung up during the advert ends the door here; with no caller on line the
  // prompt runs on the local screen only.
  const bool carrier = session::CarrierDetected(session::comPort);
  if (session::remoteActive && !carrier) session::CarrierLost();
  session::remoteActive = carrier;
  const uint8_t style = PickPromptStyle(seed);
  session::remoteOnly = false;
  session::DoorGotoXY(20, session::sessionInfo.screenLines);
  attach::status::SetPlace(attach::status::Place::kPrompt, attach::status::Current().board);
  RunContinuePrompt(style);
  console::HideCursor();  // style 5 turns it back on
  session::DoorColor(0, 0);
  session::DoorClearScreen();
  DrawMenuScreen();
}

void RunMenuLoop() {
  do {
    // A shell from the menu leaves both screens without it: drawn again, the bar kept.
    session::SetRedrawAfterShell(&DrawMenuScreen);
    attach::status::SetPlace(attach::status::Place::kMenu);
    menuKey = session::GetKey();
    session::SetRedrawAfterShell(nullptr);
    if (menuKey == kUp || menuKey == kDown) {
      MoveBar();
      DrawBar();
    } else if (menuKey == kEnter && doorConfig.entryCount > 0) {
      const AdvertEntry& entry = doorConfig.entries[currentEntry - 1];
      attach::status::SetPlace(attach::status::Place::kAdvert, entry.displayName);
      ShowAdvert(entry.advertPath);
    }
  } while (menuKey != kCtrlX);
}

}  // namespace door
