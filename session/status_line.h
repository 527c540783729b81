// The sysop's two-line panel about the caller (name, speed, last call, handle, birth date,
// emulation, screen length), black on light grey on the local screen only: rows 48-49 of a
// 50-row screen, rows 1-2 of a smaller one.
#pragma once

namespace session {

// Draws nothing without a session record; the cursor and the attribute (7) are put back.
void DrawStatusLine();

}  // namespace session
