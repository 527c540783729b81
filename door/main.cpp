// zarnad: the BBS advert door. Reads its configuration, takes over the caller's session from
// the host's files and runs the light-bar menu until Ctrl-X (exit code 0) or until the
// caller's carrier drops (exit code 5).
#include "door/door.h"

int main() {
  door::RunDoor();
}
