#include "door/state.h"

#include "session/state.h"

namespace door {

DoorState state;

void ResetDoor() {
  session::ResetSession();
  state = DoorState{};
}

}  // namespace door
