#include "session/input.h"

#include "console/console.h"
#include "platform/fossil/fossil.h"
#include "platform/pc/pc.h"
#include "session/output.h"
#include "session/sysop_keys.h"

namespace session {

bool lastKeyLocal;
bool SysopKeysEnabled;

namespace {

// A local key waiting goes before the caller's next byte: after a caller's byte, so that a
// caller who sends without pause cannot hold back the sysop's keys (Alt-H above all), and
// after the 0 of a local extended key, whose scan code follows at once.
bool localFirst;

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

void InitInput() {
  lastKeyLocal = false;
  SysopKeysEnabled = true;
  localFirst = false;
  // A host sends SIGHUP when the caller drops, often before the line shows it.
  pc::SetHangUpHandler(&CarrierLost);
}

bool RemoteKeyReady() {
  if (!remoteActive) return false;
  fossil::Status status = fossil::ExchangeAndRequestStatus(comPort);
  if (!status.carrier) CarrierLost();
  return status.dataWaiting;
}

bool KeyWaiting() {
  return console::KeyPressed() || RemoteKeyReady();
}

uint8_t TakeKey() {
  if (remoteActive && RemoteKeyReady() && !(localFirst && console::KeyPressed())) {
    uint8_t ch = fossil::Receive(comPort);
    lastKeyLocal = false;
    localFirst = true;
    return ch;
  }
  localFirst = false;
  if (console::KeyPressed()) {
    uint8_t ch = console::ReadKey();
    if (ch == 0 && SysopKeysEnabled) {
      ch = console::ReadKey();  // the scan code, which is the key returned
      ServeSysopKey(ch);
    } else if (ch == 0) {
      localFirst = true;
    }
    lastKeyLocal = true;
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
  if (lastKeyLocal) return k;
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
  fossil::LowerDtr(comPort);
}

}  // namespace session
