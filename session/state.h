// The session layer's state, in one place: the caller's line and the dual output, the keys
// of both sides, the host's files read at start-up and the chat. Every file of the layer
// keeps what it needs between calls here and nowhere else; ResetSession gives it all the
// values of program start, for the door's first step, every unit test and every fuzz input.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "session/chat.h"
#include "session/startup.h"
#include "session/sysop_keys.h"

namespace session {

struct SessionState {
  // The dual output (output.h): port 1, no caller, ANSI off, echo on, light grey on black,
  // a DOS-style terminal.
  uint8_t comPort = 1;        // FOSSIL port of every call (0 = COM1)
  bool remoteActive = false;  // a caller is on line
  bool ansiOn = false;        // the caller's terminal takes ANSI
  bool remoteOnly = false;    // local echo off: SendChar writes to the port only (CallerOnly)
  bool vtTerminal = false;    // the caller's terminal is VT-style (ZARN_TERMINAL)
  uint8_t curFg = 7;          // colours last set through the output helpers
  uint8_t curBg = 0;

  // The keys of both sides (input.h).
  bool lastKeyLocal = false;  // the key last taken came from the local keyboard
  // Switch in front of the dispatch of the sysop's function keys in TakeKey: on from the
  // start, off while the chat runs, so that the chat gets its local extended keys as 0 and
  // the scan code and no second chat can start.
  bool SysopKeysEnabled = true;
  // A local key waiting goes before the caller's next byte: after a caller's byte, so that a
  // caller who sends without pause cannot hold back the sysop's keys (Alt-H above all), and
  // after the 0 of a local extended key, whose scan code follows at once.
  bool localFirst = false;
  // What draws the screen again after a shell from a sysop key (sysop_keys.h); null: nothing.
  RedrawHook redrawAfterShell = nullptr;

  // The host's files (startup.h): all zero, empty and false until StartSession.
  SessionInfo sessionInfo;
  ModemRecord modemRecord{};
  ExitInfoRecord exitInfoRecord{};
  // A ZARN_SAUCE value the door does not know has been told once.
  bool sauceSettingTold = false;

  // The chat (chat.h), fresh at the start of every chat.
  std::array<std::string, kChatRows> sysopLines;   // rows 2-11
  std::array<std::string, kChatRows> callerLines;  // rows 13-22
  uint8_t sysopRow = 0;                            // 2-11
  uint8_t callerRow = 0;                           // 13-22
};

extern SessionState state;

// The state of program start for the session and for the layers below it that keep state of
// their own: the text console, the door's ANSI driver and the program launcher.
void ResetSession();

}  // namespace session
