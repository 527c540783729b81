// The sysop's shell to the command interpreter while the caller stays on line: the caller
// is told to wait, the local screen is cleared into the 50-row mode, the interpreter named
// by COMSPEC runs interactively on the sysop's own terminal through the launcher (the door
// swapped out of memory meanwhile), and afterwards the local screen is 80x25 with the status
// line and the caller is told that the sysop is back. The caller's carrier is not watched
// while the interpreter runs; the next key poll sees a hang-up.
#pragma once

#include <cstdint>

#include "launch/swap.h"

namespace session {

// The swap: any medium, in the usual order EMS, XMS, then a file in the temporary
// directory, with its full size reserved first (a full disk is found before anything of the
// door is given up). The need: all there is, so the door is always swapped out and the
// interpreter, and what the sysop runs from it, get nearly all of conventional memory.
constexpr uint16_t kShellSwapFlags = launch::kSwapToEms | launch::kSwapToXms | launch::kSwapToFile;
constexpr uint16_t kShellParagraphs = 0xFFFF;

// The whole shell; returns to what was running (the key reader or the chat) whatever the
// launcher reported.
void SysopShell();

}  // namespace session
