// The door's configuration reader on any file: LoadConfig, and GetConfigValue with keys and
// start lines taken from the input.
// seeds: fuzz/seeds/config demo
// options: -max_len=16384
#include "door/config.h"

#include "door/state.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::InScratchDir here;
  fuzz::FreshDoor();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string fileName = door::ConfigFileName();
  fuzz::WriteFile(fileName, text);

  FUZZ_CHECK(fuzz::ExitCodeOf(door::LoadConfig) == -1);  // the file is there: nothing ends
  const door::DoorConfig& c = door::state.doorConfig;
  FUZZ_CHECK(c.entryCount <= door::kMaxEntries);
  for (int i = 0; i < c.entryCount; ++i) {
    FUZZ_CHECK(c.entries[i].displayName.size() <= 40);
    FUZZ_CHECK(c.entries[i].advertPath.size() <= 40);
  }

  // A key of the input's first bytes, looked for from the line its first byte gives.
  const std::string_view key = text.substr(0, std::min<size_t>(size, 1 + (size ? data[0] % 4 : 0)));
  const uint8_t startLine = size ? data[0] : 0;
  for (std::string_view k : {key, std::string_view("BBS"), std::string_view("")}) {
    uint8_t found = 255;
    const std::string value = door::GetConfigValue(k, fileName, startLine, &found);
    FUZZ_CHECK(found <= 99);
    FUZZ_CHECK(found == 0 || found >= startLine);
    FUZZ_CHECK(value.size() <= 100);
    FUZZ_CHECK(found != 0 || value.empty());
  }
  int32_t number;
  door::ParseNumber(text, &number);
  return 0;
}
