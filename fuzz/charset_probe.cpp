// The charset probe's filter on any bytes from the caller at connect, in pieces at any
// times: it takes out at most one cursor position report (ESC [ row ; column R) and keeps
// every other byte, in order.
// seeds: fuzz/seeds/charset_probe corpus/ansi
// options: -max_len=256
// dict: fuzz/ansi.dict
#include "fuzz/support.h"
#include "platform/fossil/charset.h"

namespace {

// ESC [ row ; column R, each number of one to four digits.
bool IsReport(std::string_view s) {
  if (s.size() < 6 || s.substr(0, 2) != "\x1b[" || s.back() != 'R') return false;
  const std::string_view numbers = s.substr(2, s.size() - 3);
  const size_t semicolon = numbers.find(';');
  if (semicolon == std::string_view::npos) return false;
  for (std::string_view n : {numbers.substr(0, semicolon), numbers.substr(semicolon + 1)}) {
    if (n.empty() || n.size() > 4) return false;
    for (char c : n)
      if (c < '0' || c > '9') return false;
  }
  return true;
}

// input is bytes, or bytes with one report taken out.
bool KeptAllButOneReport(std::string_view bytes, std::string_view input) {
  if (input == bytes) return true;
  if (input.size() >= bytes.size()) return false;
  const size_t removed = bytes.size() - input.size();
  size_t head = 0;
  while (head < input.size() && input[head] == bytes[head]) ++head;
  for (size_t at = 0; at <= head; ++at)
    if (IsReport(bytes.substr(at, removed)) && bytes.substr(at + removed) == input.substr(at))
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Pieces p = fuzz::PiecesOf(data, size);
  const uint64_t start = p.mode & 0x80 ? 5 : 0;
  fossil::CharsetProbe probe(start);
  std::string input;
  uint64_t now = start;
  for (size_t i = 0; i < p.bytes.size(); i += p.size) {
    if (probe.Filtering(now)) {
      probe.Feed(p.bytes.substr(i, p.size), now, input);
    } else {
      input += p.bytes.substr(i, p.size);
    }
    FUZZ_CHECK(probe.MillisecondsLeft(now) >= 0);
    now += p.stepMs * 10;
  }
  probe.Expire(now + fossil::CharsetProbe::kLateMs, input);
  FUZZ_CHECK(probe.Chosen());
  FUZZ_CHECK(KeptAllButOneReport(p.bytes, input));
  return 0;
}
