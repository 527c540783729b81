// The sysop's terminal as a kind of local screen (local::OpenTerminalScreen in local.h):
// the controlling terminal in raw mode and its alternate screen, unless the caller's line is
// on it. Only platform/pc uses this header.
#pragma once

#include "platform/pc/presenter.h"

namespace pc {

// The presenter of the screen model on the sysop's terminal; the start-up messages are
// drawn with it too when there is no local screen. Never destroyed: the exit path may run
// after static destructors.
Presenter& ThePresenter();

}  // namespace pc
