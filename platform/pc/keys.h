// The key decoder: bytes from an xterm-like terminal in raw mode turned into what a PC
// keyboard puts into the BIOS buffer (ASCII code and scan code; ASCII 0 for an extended
// key such as a cursor key, a function key or Alt with a letter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// A key of the US keyboard that gives a character: its PC scan code (set 1) and its
// unshifted and shifted characters (letters, digits, punctuation and Space).
struct CharacterKey {
  uint8_t scan;
  char plain, shifted;
};
// The scan code of the character key that gives c, shifted or not (0: none).
uint8_t AsciiScan(uint8_t c);
// The character key with that scan code (null: none).
const CharacterKey* CharacterKeyOf(uint8_t scan);

struct DecodedKey {
  uint8_t ascii;
  uint8_t scan;
  bool operator==(const DecodedKey&) const = default;
};

class KeyDecoder {
 public:
  // How long an ESC waits for the rest of a sequence before it counts as the Escape key.
  static constexpr unsigned kEscapeWaitMs = 50;

  // Decodes bytes read at nowMs; complete keys are appended to out. A sequence may be
  // split over any number of calls.
  void Feed(std::string_view bytes, uint64_t nowMs, std::vector<DecodedKey>& out);
  // Ends a sequence that has waited kEscapeWaitMs since its last byte: a lone ESC is the
  // Escape key, ESC [ and ESC O are Alt-[ and Alt-O, anything longer is dropped.
  void Expire(uint64_t nowMs, std::vector<DecodedKey>& out);
  // Milliseconds until Expire has something to end; -1 when no sequence is pending.
  int MillisecondsUntilExpiry(uint64_t nowMs) const;
  void Reset();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxF, kUtf8 };
  void Byte(uint8_t b, std::vector<DecodedKey>& out);
  void Plain(uint8_t b, std::vector<DecodedKey>& out);
  void Alt(uint8_t b, std::vector<DecodedKey>& out);
  void FinishCsi(uint8_t final, std::vector<DecodedKey>& out);

  State state_ = State::kGround;
  std::string params_;
  uint32_t utf8_ = 0;
  int utf8Left_ = 0;
  uint64_t lastByteMs_ = 0;
};

}  // namespace pc
