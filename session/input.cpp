#include "session/input.h"

#include "console/console.h"
#include "platform/fossil/fossil.h"
#include "platform/pc/pc.h"
#include "session/output.h"
#include "session/state.h"
#include "session/sysop_keys.h"

namespace session {
namespace {

uint8_t TranslateCursorKey(uint8_t k) {
  switch (k) {
    case 'A':
      return 72;
    case 'B':
      return 80;
    case 'C':
      return 77;
    case 'D':
      return 75;
    case 'H':
      return 71;
    case 'K':
      return 79;
    default:
      return 0;
  }
}

}  // namespace

bool RemoteKeyReady() {
  if (!state.remoteActive) return false;
  fossil::Status status = fossil::ExchangeAndRequestStatus(state.comPort);
  if (!status.carrier) CarrierLost();
  return status.dataWaiting;
}

bool KeyWaiting() {
  return console::KeyPressed() || RemoteKeyReady();
}

uint8_t TakeKey() {
  if (state.remoteActive && RemoteKeyReady() && !(state.localFirst && console::KeyPressed())) {
    uint8_t ch = fossil::Receive(state.comPort);
    state.lastKeyLocal = false;
    state.localFirst = true;
    return ch;
  }
  state.localFirst = false;
  if (console::KeyPressed()) {
    uint8_t ch = console::ReadKey();
    if (ch == 0 && state.SysopKeysEnabled) {
      ch = console::ReadKey();  // the scan code, which is the key returned
      ServeSysopKey(ch);
    } else if (ch == 0) {
      state.localFirst = true;
    }
    state.lastKeyLocal = true;
    return ch;
  }
  return 0;
}

void WaitForKey() {
  // A caller hanging up wakes the wait as a key would; a serial line has the wait return
  // now and then to look at its carrier (see pc::AddWaitDescriptor).
  while (!KeyWaiting()) pc::WaitForInput(-1);
}

uint8_t GetKey() {
  WaitForKey();
  uint8_t k = TakeKey();
  if (state.lastKeyLocal) return k;
  if (k == 27) {
    WaitForKey();
    if (TakeKey() != '[') return 0;
    WaitForKey();
    return TranslateCursorKey(TakeKey());
  }
  if (k == 127) return 83;
  if (k == 94) return 71;
  return k;
}

void HangUp() {
  fossil::LowerDtr(state.comPort);
}

}  // namespace session
