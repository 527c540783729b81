// The door's main program: start-up, the menu loop and the normal end.
#pragma once

namespace door {

// ResetDoor (state.h) gives every module the state of program start.
// Start-up up to the drawn menu: saved mode, cleared screen, configuration, session,
// text mode from the caller's screen length, hidden cursor, the menu screen.
void StartDoor();
// The local text mode for the caller's screen length: 50 rows above 25 lines.
void ChooseTextMode();
// After Ctrl-X: the saved text mode and the normal cursor again, exit code 0.
[[noreturn]] void EndDoor();
// All of it.
[[noreturn]] void RunDoor();

}  // namespace door
