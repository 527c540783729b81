// The in-memory line of the tests: what the door transmitted, what the caller will send,
// and the carrier, open to the test to read and set.
#pragma once

#include <string>

#include "platform/fossil/line.h"

namespace fossil {

class MemoryLine : public Line {
 public:
  std::string sent;      // bytes the door transmitted, in order
  std::string incoming;  // bytes waiting for Receive
  bool carrier = true;
  int calls = 0;  // every call of the four functions on this port
  bool dtrLowered = false;
  Charset charset = Charset::kCp437;  // what TransmitGlyph encodes for
  TerminalKind terminal = TerminalKind::kBbs;

  void Transmit(uint8_t ch) override;
  void TransmitGlyph(uint8_t ch) override;
  TerminalKind Terminal() override { return terminal; }
  // An empty in-memory line can never get more input: 0, the byte a dropped line gives.
  uint8_t Receive() override;
  fossil::Status Status() override;
  void LowerDtr() override;
  void Flush(int) override {}
  void RestoreTerminal() override {}
};

}  // namespace fossil
