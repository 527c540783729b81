// The sysop's key decoder on any bytes from the terminal, in any pieces at any times.
// seeds: fuzz/seeds/keys corpus/ansi
// options: -max_len=1024
// dict: fuzz/ansi.dict
#include "platform/pc/keys.h"

#include <vector>

#include "fuzz/support.h"

namespace {

using pc::DecodedKey;
using pc::KeyDecoder;

// Every key is a BIOS keyboard entry: an extended key (ASCII 0) has a scan code, or the
// console's two-code read would give a key of nothing.
void CheckKeys(const std::vector<DecodedKey>& keys) {
  for (const DecodedKey& k : keys) FUZZ_CHECK(k.ascii != 0 || k.scan != 0);
}

void Finish(KeyDecoder& decoder, uint64_t nowMs, std::vector<DecodedKey>& out) {
  const int left = decoder.MillisecondsUntilExpiry(nowMs);
  FUZZ_CHECK(left >= -1 && left <= static_cast<int>(KeyDecoder::kEscapeWaitMs));
  if (left >= 0) decoder.Expire(nowMs + static_cast<uint64_t>(left), out);
  FUZZ_CHECK(decoder.MillisecondsUntilExpiry(nowMs + KeyDecoder::kEscapeWaitMs) == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Pieces p = fuzz::PiecesOf(data, size);

  // All at once, and in pieces at the same moment: a sequence split over calls decodes as
  // the whole does.
  KeyDecoder whole, split;
  std::vector<DecodedKey> wholeKeys, splitKeys;
  whole.Feed(p.bytes, 0, wholeKeys);
  for (size_t i = 0; i < p.bytes.size(); i += p.size)
    split.Feed(p.bytes.substr(i, p.size), 0, splitKeys);
  FUZZ_CHECK(wholeKeys == splitKeys);
  Finish(whole, 0, wholeKeys);
  Finish(split, 0, splitKeys);
  FUZZ_CHECK(wholeKeys == splitKeys);
  CheckKeys(wholeKeys);

  // In pieces with time between them, expiring what waited too long as the console does.
  KeyDecoder timed;
  std::vector<DecodedKey> timedKeys;
  uint64_t now = 0;
  for (size_t i = 0; i < p.bytes.size(); i += p.size) {
    timed.Feed(p.bytes.substr(i, p.size), now, timedKeys);
    now += p.stepMs;
    if (timed.MillisecondsUntilExpiry(now) == 0) timed.Expire(now, timedKeys);
  }
  Finish(timed, now, timedKeys);
  CheckKeys(timedKeys);
  return 0;
}
