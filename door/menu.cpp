#include "door/menu.h"

#include <string>
#include <string_view>

#include "attach/door_status.h"
#include "console/console.h"
#include "door/config.h"
#include "door/prompts.h"
#include "door/state.h"
#include "platform/pc/pc.h"
#include "session/advert_file.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/state.h"
#include "session/sysop_keys.h"

namespace door {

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

void ParkCursor() {
  session::DoorGotoXY(1, session::state.sessionInfo.screenLines);
}

void DrawRow(uint8_t i, uint8_t t, uint8_t f) {
  if (i < 1 || i > state.doorConfig.entryCount) return;
  const AdvertEntry& e = state.doorConfig.entries[i - 1];
  session::DoorColor(t, f);
  session::DoorGotoXY(state.doorConfig.boxX, static_cast<uint8_t>(state.doorConfig.boxY + i));
  session::SendString(e.displayName);
  session::DoorColor(f, f);
  if (state.doorConfig.barLength > e.displayName.size())
    session::SendString(std::string(state.doorConfig.barLength - e.displayName.size(), '\xDB'));
}

void DrawBar() {
  // With no boards configured there is no row to draw: the cursor is only parked.
  if (state.previousEntry != state.currentEntry)
    DrawRow(state.previousEntry, state.doorConfig.foreground, state.doorConfig.background);
  DrawRow(state.currentEntry, state.doorConfig.foreground, state.doorConfig.lightbar);
  ParkCursor();
}

void MoveBar() {
  if (state.doorConfig.entryCount == 0) return;
  state.previousEntry = state.currentEntry;
  if (state.menuKey == kUp) --state.currentEntry;
  if (state.menuKey == kDown) ++state.currentEntry;
  if (state.currentEntry == 0) state.currentEntry = state.doorConfig.entryCount;
  if (state.currentEntry == state.doorConfig.entryCount + 1) state.currentEntry = 1;
}

void DrawMenuScreen() {
  session::DoorColor(0, 0);
  session::DoorClearScreen();
  ShowScreenFile(kTitleName);
  session::DoorGotoXY(9, 23);
  session::DoorColor(8, 0);
  session::SendString(kCreditLine);
  for (uint8_t i = 1; i <= state.doorConfig.entryCount; ++i)
    DrawRow(i, state.doorConfig.foreground, state.doorConfig.background);
  DrawBar();
}

void ShowAdvert(const std::string& path) {
  session::DoorColor(0, 0);
  session::DoorClearScreen();
  ShowScreenFile(path);
  const uint32_t seed = static_cast<uint32_t>(pc::Milliseconds());
  session::RetestCarrier();
  const uint8_t style = PickPromptStyle(seed);
  session::DoorGotoXY(20, session::state.sessionInfo.screenLines);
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
    state.menuKey = session::GetKey();
    session::SetRedrawAfterShell(nullptr);
    if (state.menuKey == kUp || state.menuKey == kDown) {
      MoveBar();
      DrawBar();
    } else if (state.menuKey == kEnter && state.doorConfig.entryCount > 0) {
      const AdvertEntry& entry = state.doorConfig.entries[state.currentEntry - 1];
      attach::status::SetPlace(attach::status::Place::kAdvert, entry.displayName);
      ShowAdvert(entry.advertPath);
    }
  } while (state.menuKey != kCtrlX);
}

}  // namespace door
