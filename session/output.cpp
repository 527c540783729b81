#include "session/output.h"

#include "console/console.h"
#include "platform/fossil/fossil.h"
#include "platform/pc/pc.h"
#include "session/state.h"

namespace session {

namespace {

constexpr uint8_t kEsc = 27;

// Foreground entries carry the opening "[", background entries the closing "m".
constexpr std::string_view kAnsiFgCodes[16] = {"[0;30", "[0;34", "[0;32", "[0;36", "[0;31", "[0;35",
                                               "[0;33", "[0;37", "[1;30", "[1;34", "[1;32", "[1;36",
                                               "[1;31", "[1;35", "[1;33", "[1;37"};
// For a VT terminal, where bold need not be bright: the bright colours as the 90s.
constexpr std::string_view kVtFgCodes[16] = {"[0;30", "[0;34", "[0;32", "[0;36", "[0;31", "[0;35",
                                             "[0;33", "[0;37", "[90",   "[94",   "[92",   "[96",
                                             "[91",   "[95",   "[93",   "[97"};
constexpr std::string_view kAnsiBgCodes[8] = {";40m", ";44m", ";42m", ";46m",
                                              ";41m", ";45m", ";43m", ";47m"};

std::string Sequence(std::string_view body) {
  std::string s(1, static_cast<char>(kEsc));
  s += body;
  return s;
}

std::string_view FgCode(uint8_t fg) {
  return state.vtTerminal ? kVtFgCodes[fg] : kAnsiFgCodes[fg];
}

// The current colours in full: foreground entry, then background entry.
std::string FullColour() {
  std::string s = Sequence(FgCode(state.curFg));
  s += kAnsiBgCodes[state.curBg];
  return s;
}

}  // namespace

void SendChar(uint8_t ch) {
  // No status request before sending: a lost carrier is acted on where keys are awaited,
  // and a dead line drops what is sent, so each character costs one call.
  if (state.remoteActive) fossil::Transmit(state.comPort, ch);
  if (!state.remoteOnly) console::Write(ch);
}

// As SendChar for each byte, the caller's share in one piece.
void SendString(std::string_view s) {
  if (s.empty()) return;
  if (state.remoteActive) fossil::TransmitString(state.comPort, s);
  if (!state.remoteOnly) console::Write(s);
}

CallerOnly::CallerOnly() {
  state.remoteOnly = true;
}

CallerOnly::~CallerOnly() {
  state.remoteOnly = false;
}

void SendCallerOnly(std::string_view s) {
  const CallerOnly only;
  SendString(s);
}

void SendLine(std::string_view s) {
  SendString(s);
  SendChar(13);
  SendChar(10);
}

void DoorColor(uint8_t fg, uint8_t bg) {
  if (fg >= 16 || bg >= 8) return;
  if (!state.ansiOn) {
    console::SetTextColor(15);
    return;
  }
  uint8_t oldFg = state.curFg, oldBg = state.curBg;
  state.curFg = fg;
  state.curBg = bg;
  if (!state.remoteOnly) {
    console::SetTextColor(fg);
    console::SetTextBackground(bg);
  }
  std::string s;
  if (state.remoteActive && (fg != oldFg || bg != oldBg)) {
    s = Sequence(FgCode(fg));
    // The dark colours reset the background too: a VT caller gets it again, so that its
    // screen keeps the background the local one keeps.
    const bool keepsBg = bg == oldBg && !(state.vtTerminal && fg < 8);
    s += keepsBg ? std::string_view("m") : kAnsiBgCodes[bg];
  }
  SendCallerOnly(s);
}

void DoorForeground(uint8_t c) {
  if (c >= 16 || !state.ansiOn) return;
  console::SetTextAttr(c);
  state.curFg = c;
  SendCallerOnly((c < 8 ? Sequence("[0m") : "") + FullColour());
}

void DoorBackground(uint8_t c) {
  if (c >= 8 || !state.ansiOn) return;
  console::SetTextBackground(c);
  state.curBg = c;
  SendCallerOnly(Sequence("[0m") + FullColour());
}

void DoorClearScreen() {
  if (state.curFg != 0 || state.curBg != 0) DoorColor(0, 0);
  console::ClearScreen();
  // A VT terminal's clear leaves the cursor where it was; the PC's homes it.
  SendCallerOnly(Sequence("[2J") + (state.vtTerminal ? Sequence("[H") : ""));
}

void DoorClearEol() {
  console::ClearToEol();
  SendCallerOnly(state.ansiOn ? Sequence("[K") : "");
}

void DoorGotoXY(uint8_t x, uint8_t y) {
  if (!state.remoteActive) {
    console::GotoXY(x, y);
    return;
  }
  if (!state.remoteOnly) console::GotoXY(x, y);
  SendCallerOnly(Sequence("[" + NumText(y) + ";" + NumText(x) + "H"));
}

std::string RepeatChar(uint8_t ch, uint8_t n) {
  return std::string(n, static_cast<char>(ch));
}

std::string NumText(int32_t n) {
  return std::to_string(n);
}

bool TestBit(uint8_t value, uint8_t bit) {
  uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
  return (value & mask) == mask;
}

bool CarrierDetected(uint8_t port) {
  return fossil::ExchangeAndRequestStatus(port).carrier;
}

void RetestCarrier() {
  const bool carrier = CarrierDetected(state.comPort);
  if (state.remoteActive && !carrier) CarrierLost();
  state.remoteActive = carrier;
}

void CarrierLost() {
  console::SetTextAttr(15);
  console::ClearScreen();
  console::WriteLine("\xFE Carrier lost!");
  pc::Terminate(5);
}

}  // namespace session
