#include "session/status_line.h"

#include <string>

#include "console/console.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/state.h"

namespace session {
namespace {

// Spaces from the cursor up to column c, so that the next field starts there; none when
// the cursor is at c or beyond.
void PadTo(int c) {
  const int n = c - console::WhereX();
  if (n > 0) console::Write(std::string(static_cast<size_t>(n), ' '));
}

// The rest of the line in the line's colours. A line that ends in the last column has
// already taken the cursor on to the next row, which is not the line's: nothing is cleared
// there (it would show a third grey row).
void ClearRestOfLine() {
  if (console::WhereX() != 1) console::ClearToEol();
}

}  // namespace

void DrawStatusLine() {
  const int x = console::WhereX();
  const int y = console::WhereY();
  // A screen of fewer than 50 rows refuses the window and keeps the one it has.
  console::SetWindow(1, 48, 80, 50);
  console::SetTextColor(0);
  console::SetTextBackground(7);
  console::GotoXY(1, 1);
  if (state.sessionInfo.exitInfoLoaded) {
    const SessionInfo& s = state.sessionInfo;
    console::Write(" Name: " + s.userName);
    PadTo(30);
    console::Write("Baud: " + NumText(s.baudRate));
    if (s.errorFreeConnect) console::Write(" /ARQ");
    PadTo(52);
    console::Write("Lastcall: " + s.lastCallTime + " at " + s.lastCallDate);
    ClearRestOfLine();
    console::GotoXY(1, 2);
    console::SetTextColor(0);
    console::Write(" Handle: " + s.handle);
    PadTo(30);
    console::Write("Birthdate: " + s.birthDate);
    PadTo(52);
    console::Write("Emulation: ");
    if (TestBit(s.userAttrib, 2)) console::Write("ANSI");
    if (TestBit(s.userAttrib2, 1)) console::Write(" AVT");
    console::Write(" Lines: " + NumText(s.screenLines));
    ClearRestOfLine();
  }
  console::SetWindow(1, 1, 80, 50);
  console::SetTextAttr(7);
  console::GotoXY(x, y);
}

}  // namespace session
