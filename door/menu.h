// The door's menu screen and light bar: a title, a credit line and one row per configured
// board at the configured position, the selected row in the bar colours, moved with the
// cursor keys (or H and P) from either side.
#pragma once

#include <cstdint>
#include <string>

namespace door {

// The menu's state (currentEntry, previousEntry, menuKey, savedMode) is in state.h.

// Clears both screens and draws the title, the credit line, every row and the bar.
void DrawMenuScreen();
// Redraws the row the bar left (if any) and the selected row, then parks the cursor.
void DrawBar();
// One row up (menuKey 72) or down (80), wrapping at both ends.
void MoveBar();
// One advert file, then a continue prompt of a style picked at random, then the menu
// again with the selection kept.
void ShowAdvert(const std::string& path);
// One row of the list in text colour t and fill colour f.
void DrawRow(uint8_t i, uint8_t t, uint8_t f);
// Column 1 of the caller's bottom row.
void ParkCursor();

// The keys until Ctrl-X (24).
void RunMenuLoop();

// The author credit under the list (27 characters).
extern const char kCreditLine[];

}  // namespace door
