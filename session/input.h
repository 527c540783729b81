// Keys from both sides: the caller's bytes through the FOSSIL port and the sysop's local
// keyboard, merged into one stream of key codes. The caller's ANSI cursor sequences, DEL
// and "^" become the local keys' scan codes; the carrier is watched while keys are awaited.
#pragma once

#include <cstdint>

namespace session {

// The state the keys keep (lastKeyLocal, SysopKeysEnabled) is in state.h.

// True when a caller byte is waiting; ends the door through CarrierLost when the carrier
// has gone. No FOSSIL call at all in a local session.
bool RemoteKeyReady();
// A local key or a caller byte is waiting (local keyboard asked first).
bool KeyWaiting();
// Takes the waiting key, the caller's first; call only after KeyWaiting said yes. When both
// sides have keys waiting they take turns: a local key waits at most one caller key. With
// the sysop keys on, a local extended key comes as its scan code alone, after it was served.
uint8_t TakeKey();
// Waits for a key from either side (blocking, no busy loop) and translates the caller's
// cursor sequences: ESC [ A/B/C/D/H/K give 72/80/77/75/71/79, any other ESC sequence 0,
// DEL 83 and "^" 71.
uint8_t GetKey();
// Blocks until KeyWaiting (sleeping in poll on the terminal and the line).
void WaitForKey();
// Lowers DTR on comPort; the carrier loss that follows is caught by RemoteKeyReady.
void HangUp();

}  // namespace session
