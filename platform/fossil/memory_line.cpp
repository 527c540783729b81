#include "platform/fossil/memory_line.h"

namespace fossil {

void MemoryLine::Transmit(uint8_t ch) {
  ++calls;
  sent.push_back(static_cast<char>(ch));
}

void MemoryLine::TransmitGlyph(uint8_t ch) {
  ++calls;
  sent += EncodeGlyphForCaller(charset, ch);
}

uint8_t MemoryLine::Receive() {
  ++calls;
  if (incoming.empty()) return 0;
  uint8_t ch = static_cast<uint8_t>(incoming.front());
  incoming.erase(0, 1);
  return ch;
}

fossil::Status MemoryLine::Status() {
  ++calls;
  fossil::Status s;
  s.dataWaiting = !incoming.empty();
  s.carrier = carrier;
  return s;
}

void MemoryLine::LowerDtr() {
  ++calls;
  dtrLowered = true;
  carrier = false;
}

}  // namespace fossil
