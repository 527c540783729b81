// The door's start-up messages when there is no local screen: what the start-up left on
// the screen model goes to standard error as plain lines, once, unless standard error is a
// caller's line.
#include <string>

#include "platform/pc/caller_descriptors.h"
#include "platform/pc/local.h"
#include "platform/pc/pc.h"
#include "platform/pc/posix.h"
#include "platform/pc/presenter.h"
#include "platform/pc/terminal_screen.h"

namespace pc {
namespace {

bool startupToStandardError = false;

}  // namespace

// What the start-up left on the screen, as plain lines on standard error.
void local::WriteStartupScreen() {
  if (!startupToStandardError) return;
  startupToStandardError = false;
  std::string text;
  ThePresenter().KeepLastScreen(VideoRows() - 1, "\n", false, text);
  WriteAll(2, text.data(), text.size(), WhenFull::kWait);
}

void BeginStartup() {
  startupToStandardError = !local::Present() && !StandardErrorIsCallersLine();
}

void EndStartup() {
  local::WriteStartupScreen();
}

}  // namespace pc
