// The sysop's function keys. Wherever the door takes a local key outside the chat (the menu,
// the continue prompts, an advert display), TakeKey hands the scan code of a local extended
// key here: Alt-C starts the chat and ends the door with exit code 5 when it returns, Alt-H
// hangs up, Alt-J is the shell. The caller's bytes never come here.
#pragma once

#include <cstdint>

namespace session {

constexpr uint8_t kScanAltC = 46;
constexpr uint8_t kScanAltH = 35;
constexpr uint8_t kScanAltJ = 36;

// Acts on the scan code of a local extended key; any other scan code does nothing.
void ServeSysopKey(uint8_t scanCode);

// What draws the screen that waits for the key again after a shell (the shell's messages
// have scrolled the caller's screen and cleared the local one); null: nothing. The menu
// sets it while it waits for a key.
using RedrawHook = void (*)();
void SetRedrawAfterShell(RedrawHook hook);

}  // namespace session
