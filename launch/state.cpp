#include "launch/state.h"

namespace launch {

LauncherState state;

void ResetLauncher() {
  state = LauncherState{};
}

}  // namespace launch
