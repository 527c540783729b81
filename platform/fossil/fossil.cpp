// The caller's line of each FOSSIL port: an in-memory line for tests, or the real line
// named by ZARN_COM<port+1> (see line.h).
#include "platform/fossil/fossil.h"

#include <array>

namespace fossil {
namespace {

struct Port {
  bool opened = false;
  std::unique_ptr<MemoryLine> memory;
};

std::array<Port, 256>& Ports() {
  static std::array<Port, 256> ports;
  return ports;
}

}  // namespace

void OpenPort(uint8_t port) {
  Port& p = Ports()[port];
  if (p.opened) return;
  p.opened = true;
}

void Transmit(uint8_t port, uint8_t ch) {
  OpenPort(port);
  Port& p = Ports()[port];
  if (p.memory) {
    ++p.memory->calls;
    p.memory->sent.push_back(static_cast<char>(ch));
    return;
  }
}

uint8_t Receive(uint8_t port) {
  OpenPort(port);
  Port& p = Ports()[port];
  if (p.memory) {
    ++p.memory->calls;
    // An empty in-memory line can never get more input: the byte a dropped line gives.
    if (p.memory->incoming.empty()) return 0;
    uint8_t ch = static_cast<uint8_t>(p.memory->incoming.front());
    p.memory->incoming.erase(0, 1);
    return ch;
  }
  return 0;
}

Status RequestStatus(uint8_t port) {
  OpenPort(port);
  Port& p = Ports()[port];
  Status s;
  if (p.memory) {
    ++p.memory->calls;
    s.dataWaiting = !p.memory->incoming.empty();
    s.carrier = p.memory->carrier;
    return s;
  }
  return s;
}

void LowerDtr(uint8_t port) {
  OpenPort(port);
  Port& p = Ports()[port];
  if (p.memory) {
    ++p.memory->calls;
    p.memory->dtrLowered = true;
    p.memory->carrier = false;
    return;
  }
}

void FlushAll() {}

MemoryLine& UseMemoryLine(uint8_t port) {
  Port& p = Ports()[port];
  p = Port{};
  p.opened = true;
  p.memory = std::make_unique<MemoryLine>();
  return *p.memory;
}

void ResetForTest() {
  for (Port& p : Ports()) p = Port{};
}

}  // namespace fossil
