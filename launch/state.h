// The program launcher's state, in one place: the command processor once found and the
// control data of the current launch. ResetLauncher gives it the values of program start.
#pragma once

#include <string>

#include "launch/swap.h"

namespace launch {

struct LauncherState {
  // The command processor (resolve.h): empty while none is known.
  std::string comspecPath;
  std::string comspecParams;
  // A DOS request of the file-name checks raised a critical error that was ignored.
  bool criticalRaised = false;
  // The control data of the current launch (swap.h), built in the door's data.
  SwapControl swapControl;
};

extern LauncherState state;

void ResetLauncher();

}  // namespace launch
