// The caller's bytes through GetKey, as the menu and the prompts take them, until the caller
// hangs up after the last byte. Each key is checked against the translation GetKey promises.
// seeds: fuzz/seeds/get_key corpus/ansi
// options: -max_len=1024
// dict: fuzz/ansi.dict
#include <vector>

#include "fuzz/support.h"
#include "session/input.h"
#include "session/state.h"

namespace {

constexpr int kHungUp = -1;

// The keys the caller's bytes give: ESC [ A/B/C/D/H/K are 72/80/77/75/71/79, any other ESC
// sequence (ESC and two bytes, or ESC and a byte other than "[") 0, DEL 83, "^" 71; a
// sequence cut short by the hang-up gives no key.
std::vector<int> ExpectedKeys(std::string_view bytes) {
  std::vector<int> keys;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b != 27) {
      keys.push_back(b == 127 ? 83 : b == '^' ? 71 : b);
      continue;
    }
    if (i + 1 >= bytes.size()) break;
    if (bytes[++i] != '[') {
      keys.push_back(0);
      continue;
    }
    if (i + 1 >= bytes.size()) break;
    static constexpr std::string_view kFinals = "ABCDHK";
    static constexpr int kCursorKeys[] = {72, 80, 77, 75, 71, 79};
    const size_t final = kFinals.find(bytes[++i]);
    keys.push_back(final == std::string_view::npos ? 0 : kCursorKeys[final]);
  }
  keys.push_back(kHungUp);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshDoor();
  fossil::MemoryLine& line = fuzz::CallerOnLine();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  line.incoming = std::string(bytes);
  fuzz::HangUpWhenDrained();

  std::vector<int> keys;
  const int code = fuzz::ExitCodeOf([&] {
    for (;;) {
      keys.push_back(session::GetKey());
      FUZZ_CHECK(!session::state.lastKeyLocal);
      FUZZ_CHECK(keys.size() <= size);
    }
  });
  FUZZ_CHECK(code == 5);  // the hang-up after the last byte: "Carrier lost!"
  keys.push_back(kHungUp);
  FUZZ_CHECK(keys == ExpectedKeys(bytes));
  FUZZ_CHECK(line.incoming.empty());
  FUZZ_CHECK(line.sent.empty());  // taking keys sends nothing
  return 0;
}
