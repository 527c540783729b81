// The door's own state, in one place: the configuration read from ZARN!AD.CFG and the menu's
// selection. ResetDoor gives it, and the session below it, the values of program start, for
// the door's first step, every unit test and every fuzz input.
#pragma once

#include <cstdint>

#include "door/config.h"

namespace door {

struct DoorState {
  DoorConfig doorConfig;  // the built-in defaults until LoadConfig

  // The menu.
  uint8_t currentEntry = 1;   // selected row, 1-based
  uint8_t previousEntry = 1;  // row selected before the last move
  uint8_t menuKey = 0;        // last key the menu loop received
  uint16_t savedMode = 0;     // text mode found at start, restored at the end
};

extern DoorState state;

// The state of program start: the session's (with the console and the ANSI driver) and the
// door's.
void ResetDoor();

}  // namespace door
