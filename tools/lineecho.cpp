// Test helper for the caller's line: opens FOSSIL port 0 (ZARN_COM1) and either echoes
// what the caller sends or transmits a test pattern, reporting on standard output.
//
//   lineecho echo     echo every byte, report it as "got XX"; Ctrl-X hangs up (LowerDtr)
//   lineecho send N   transmit N pattern bytes one at a time (byte i is (7i + i/251) mod
//                     256), report "sent N writes W", then wait for the caller to leave
//   lineecho show F   transmit the bytes of file F (as the door sends an advert), report
//                     "shown N", then echo as above
//
// Both report "connected" once the line is up (or "no carrier" and exit 1), and
// "carrier lost" when the caller goes. Reports go to standard error, which stays apart
// from the line even when the line is standard input and output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fossil/fossil.h"
#include "platform/pc/pc.h"

namespace {

void Say(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

// Waits for the caller's next byte; false once the carrier is gone.
bool NextByte(uint8_t* byte) {
  for (;;) {
    fossil::Status status = fossil::ExchangeAndRequestStatus(0);
    if (status.dataWaiting) {
      *byte = fossil::Receive(0);
      return true;
    }
    if (!status.carrier) return false;
    pc::WaitForInput(1000);
  }
}

int Echo() {
  uint8_t byte;
  while (NextByte(&byte)) {
    char text[16];
    std::snprintf(text, sizeof text, "got %02x", byte);
    Say(text);
    if (byte == 0x18) {
      fossil::LowerDtr(0);
      Say(fossil::ExchangeAndRequestStatus(0).carrier ? "still connected" : "hung up");
      return 0;
    }
    fossil::Transmit(0, byte);
  }
  Say("carrier lost");
  return 0;
}

int Send(long count) {
  uint64_t before = fossil::WriteCallsForTest();
  for (long i = 0; i < count; ++i)
    fossil::Transmit(0, static_cast<uint8_t>((i * 7 + i / 251) & 0xff));
  fossil::FlushAll();
  Say("sent " + std::to_string(count) + " writes " +
      std::to_string(fossil::WriteCallsForTest() - before));
  uint8_t byte;
  while (NextByte(&byte)) {
  }
  Say("carrier lost");
  return 0;
}

int Show(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    Say(std::string("cannot read ") + path);
    return 2;
  }
  long count = 0;
  for (int c; (c = std::fgetc(file)) != EOF; ++count) fossil::Transmit(0, static_cast<uint8_t>(c));
  std::fclose(file);
  fossil::FlushAll();
  Say("shown " + std::to_string(count));
  return Echo();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "echo" && !((mode == "send" || mode == "show") && argc > 2)) {
    std::fprintf(stderr, "usage: lineecho echo | lineecho send COUNT | lineecho show FILE\n");
    return 2;
  }
  if (!fossil::ExchangeAndRequestStatus(0).carrier) {
    Say("no carrier");
    return 1;
  }
  Say("connected");
  int code = mode == "echo"   ? Echo()
             : mode == "show" ? Show(argv[2])
                              : Send(std::strtol(argv[2], nullptr, 10));
  fossil::FlushAll();
  return code;
}
