// The whole door on any caller's bytes, with the sysop's keys between them: start-up, the
// menu and whatever a key starts from there, until Ctrl-X, the sysop or the hang-up after the
// last byte ends it. A byte 0xFE makes the next byte a local key (0xFE 0 s: the extended key
// with scan code s, such as Alt-C for the chat).
// seeds: fuzz/seeds/door fuzz/seeds/get_key fuzz/seeds/chat
// options: -max_len=2048
// dict: fuzz/ansi.dict
#include "door/door.h"

#include "door/config.h"
#include "fuzz/support.h"
#include "platform/pc/pc.h"
#include "session/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::InScratchDir here;
  fuzz::FreshDoor();
  // The door's own default configuration, and the host's files of a caller on COM1. (Made
  // before the caller is on line: a caller with nothing to send would be gone before the
  // door looked for a carrier, and the door would wait for a sysop who is not there.)
  static const int configured = fuzz::ExitCodeOf(door::CreateDefaultConfig);
  FUZZ_CHECK(configured == -1);
  std::string modem(session::kModemRecordSize, '\0'), exitInfo(session::kExitInfoRecordSize, '\0');
  modem[0] = 1;
  exitInfo[675] = 4;  // ANSI
  fuzz::WriteFile("MODEM.RA", modem);
  fuzz::WriteFile("EXITINFO.BBS", exitInfo);

  fossil::MemoryLine& line = fuzz::CallerOnLine();
  bool ctrlX = false;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFE && i + 1 < size) {
      const uint8_t ascii = data[++i];
      const uint8_t scan = ascii == 0 && i + 1 < size ? data[++i] : 0;
      pc::PushKey(ascii, scan);
      // A local extended key comes to the menu as its scan code: scan code 24 (Alt-O) is a
      // Ctrl-X there.
      ctrlX |= ascii == 24 || (ascii == 0 && scan == 24);
    } else {
      line.incoming.push_back(static_cast<char>(data[i]));
      ctrlX |= data[i] == 24;
    }
  }
  fuzz::HangUpWhenDrained();
  const int code = fuzz::ExitCodeOf(door::RunDoor);
  FUZZ_CHECK(code == 5 || (code == 0 && ctrlX));
  return 0;
}
