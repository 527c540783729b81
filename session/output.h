// The door's dual output: every character goes to the local screen (the console's standard
// output) and, while a caller is on line, to the FOSSIL port. Colours, clearing and cursor
// moves are made locally by console calls and sent to the caller as ANSI sequences, with
// local echo off while a sequence is sent, so the local screen never shows an ESC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace session {

// The state the output keeps (comPort, remoteActive, ansiOn, remoteOnly, vtTerminal, curFg,
// curBg) is in state.h.

void SendChar(uint8_t ch);
void SendString(std::string_view s);
void SendLine(std::string_view s);  // s, then CR LF

// While one lives, what is sent goes to the caller alone (remoteOnly: local echo off); when
// it ends the echo is on again, whatever it was before. The helpers below send their
// sequences inside one, so each leaves the echo on.
class CallerOnly {
 public:
  CallerOnly();
  ~CallerOnly();
  CallerOnly(const CallerOnly&) = delete;
  CallerOnly& operator=(const CallerOnly&) = delete;
};
// s to the caller alone, through a CallerOnly.
void SendCallerOnly(std::string_view s);

// Both colours; sends only when they change (the short form when only the foreground
// does). Out-of-range colours change nothing.
void DoorColor(uint8_t fg, uint8_t bg);
// Always send a full sequence.
void DoorForeground(uint8_t c);
void DoorBackground(uint8_t c);
void DoorClearScreen();
void DoorClearEol();
void DoorGotoXY(uint8_t x, uint8_t y);  // column, row (1-based); sent row first

std::string RepeatChar(uint8_t ch, uint8_t n);
std::string NumText(int32_t n);
bool TestBit(uint8_t value, uint8_t bit);

// FOSSIL status request on port: the carrier-detect bit.
bool CarrierDetected(uint8_t port);
// "<254> Carrier lost!" on a cleared white-on-black local window, exit code 5.
[[noreturn]] void CarrierLost();
// Before each continue prompt: a caller is on line from now on exactly when comPort has a
// carrier. A caller who was on line and has hung up ends the door through CarrierLost; with
// no caller the prompt runs on the local screen only.
void RetestCarrier();

}  // namespace session
