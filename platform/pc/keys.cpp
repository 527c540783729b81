/*
 * Turns the byte stream of a terminal into PC key codes, one state machine step per byte. Feed
 * first lets Expire end a sequence that waited too long, then hands each byte to Byte, which sends
 * ordinary bytes to Plain, a byte after ESC to Alt and the end of a longer sequence to FinishCsi.
 * What is pending lives in state_, params_ and the utf8 fields, so a sequence may span calls. An
 * ESC alone can't be told from the start of a sequence until time passes, so a caller has to call
 * Expire when MillisecondsUntilExpiry runs out. The tables and helpers above the class code map
 * characters and named keys to scan codes.
 */
#include "platform/pc/keys.h"

#include <cstdlib>

#include "platform/pc/cp437.h"

namespace pc {

namespace {

// Enter, Tab, Backspace and Escape are not here, so their scan codes are written out where they
// are decoded. No entry has scan code 0, which leaves 0 free to mean none.
constexpr CharacterKey kCharacterKeys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

}  // namespace

uint8_t AsciiScan(uint8_t c) {
  for (const CharacterKey& k : kCharacterKeys)
    if (static_cast<uint8_t>(k.plain) == c || static_cast<uint8_t>(k.shifted) == c) return k.scan;
  return 0;
}

// The pointer leads into the constant table: it stays valid and is not to be freed.
const CharacterKey* CharacterKeyOf(uint8_t scan) {
  for (const CharacterKey& k : kCharacterKeys)
    if (k.scan == scan) return &k;
  return nullptr;
}

namespace {

// The PC codes of the keys that terminals send as sequences, plain and with Shift, Ctrl
// and Alt (0: the PC has no code, the plain one is used).
struct Extended {
  uint8_t plain, shift, ctrl, alt;
};

// The keys terminals send as sequences. Each function key has a value of its own: a number
// past the last value is not a Named, and converting one would be undefined.
enum Named {
  // The values from here to kPgDn index kNamed, so both must keep the same order. kF1 to kF12 must
  // stay last and consecutive, because NamedKey gets the key number by subtracting kF1.
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kIns,
  kDel,
  kPgUp,
  kPgDn,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12
};

// One row per Named value up to kPgDn, in the order plain, Shift, Ctrl, Alt: Left is 75, with Ctrl
// 115 and with Alt 155.
constexpr Extended kNamed[] = {
    {72, 0, 141, 152}, {80, 0, 145, 160}, {77, 0, 116, 157}, {75, 0, 115, 155}, {71, 0, 119, 151},
    {79, 0, 117, 159}, {82, 0, 146, 162}, {83, 0, 147, 163}, {73, 0, 132, 153}, {81, 0, 118, 161},
};

// F1 to F10 have a run of ten codes per modifier, F11 and F12 a separate pair. With several
// modifiers Alt wins over Ctrl and Ctrl over Shift. Alt-F10 is 104 + 9 = 113, plain F12 is 133 + 1
// = 134.
uint8_t FunctionKey(int n, int modifiers) {  // n = 1..12
  const bool shift = modifiers & 1, alt = modifiers & 2, ctrl = modifiers & 4;
  if (n <= 10) {
    const int i = n - 1;
    if (alt) return static_cast<uint8_t>(104 + i);
    if (ctrl) return static_cast<uint8_t>(94 + i);
    if (shift) return static_cast<uint8_t>(84 + i);
    return static_cast<uint8_t>(59 + i);
  }
  const int i = n - 11;
  if (alt) return static_cast<uint8_t>(139 + i);
  if (ctrl) return static_cast<uint8_t>(137 + i);
  if (shift) return static_cast<uint8_t>(135 + i);
  return static_cast<uint8_t>(133 + i);
}

uint8_t NamedKey(Named key, int modifiers) {
  // Function keys must leave here, since kNamed has no rows for them.
  if (key >= kF1) return FunctionKey(key - kF1 + 1, modifiers);
  const Extended& e = kNamed[key];
  if (modifiers & 2) return e.alt;
  if (modifiers & 4) return e.ctrl;
  return e.plain;
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4; Meta counts as Alt).
int Modifiers(int param) {
  // A missing parameter arrives as 0, and 1 means no modifier.
  if (param < 2) return 0;
  const int bits = param - 1;
  // 5 gives bits 4, Ctrl; 9 gives bits 8, Meta, which becomes 2, Alt.
  return (bits & 7) | (bits & 8 ? 2 : 0);
}

}  // namespace

// Drops a pending sequence without giving a key. utf8_ may keep its old value because the next
// lead byte overwrites it.
void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  utf8Left_ = 0;
}

void KeyDecoder::Feed(std::string_view bytes, uint64_t nowMs, std::vector<DecodedKey>& out) {
  // A sequence whose wait ran out before these bytes came is ended first.
  Expire(nowMs, out);
  for (char c : bytes) Byte(static_cast<uint8_t>(c), out);
  // Set after Expire has used the old time; the wait thus counts from the latest read and not from
  // the ESC.
  lastByteMs_ = nowMs;
}

void KeyDecoder::Expire(uint64_t nowMs, std::vector<DecodedKey>& out) {
  // With the last byte at 100, a call at 149 does nothing and one at 150 ends the sequence. Adding
  // on the right avoids an unsigned wrap if nowMs is the smaller time.
  if (state_ == State::kGround || nowMs < lastByteMs_ + kEscapeWaitMs) return;
  switch (state_) {
    case State::kEscape:
      out.push_back({27, 0x01});
      break;
    case State::kCsi:
      if (params_.empty()) out.push_back({0, 0x1A});  // Alt-[
      break;
    case State::kSs3:
      if (params_.empty()) out.push_back({0, 0x18});  // Alt-O
      break;
    default:
      break;
  }
  Reset();
}

int KeyDecoder::MillisecondsUntilExpiry(uint64_t nowMs) const {
  if (state_ == State::kGround) return -1;
  const uint64_t due = lastByteMs_ + kEscapeWaitMs;
  return due <= nowMs ? 0 : static_cast<int>(due - nowMs);
}

void KeyDecoder::Plain(uint8_t b, std::vector<DecodedKey>& out) {
  switch (b) {
    case 0:
      out.push_back({0, 0x03});  // Ctrl-@ (Ctrl-2 on a PC)
      return;
    case 8:
    case 127:  // the terminal's Backspace key; the PC's Del is the extended key 83
      out.push_back({8, 0x0E});
      return;
    case 9:
      out.push_back({9, 0x0F});
      return;
    case 13:
      out.push_back({13, 0x1C});
      return;
    case 27:
      out.push_back({27, 0x01});
      return;
    // Controls 28 to 31 belong to no letter; they take the scan codes of the keys for backslash,
    // ], 6 and -.
    case 28:
      out.push_back({28, 0x2B});
      return;
    case 29:
      out.push_back({29, 0x1B});
      return;
    case 30:
      out.push_back({30, 0x07});
      return;
    case 31:
      out.push_back({31, 0x0C});
      return;
    default:
      break;
  }
  // Byte 3 becomes 'c' and so scan code 0x2E. Ctrl-H, Ctrl-I and Ctrl-M never get here: their
  // bytes are those of Backspace, Tab and Enter, handled above.
  if (b < 27) {
    out.push_back({b, AsciiScan(static_cast<uint8_t>('a' + b - 1))});  // Ctrl-letter
  } else {
    out.push_back({b, AsciiScan(b)});
  }
}

void KeyDecoder::Alt(uint8_t b, std::vector<DecodedKey>& out) {
  // The digit row has Alt codes of its own, 0x78 for 1 up to 0x80 for 9, so it must be tested
  // before the general case that uses the plain scan code.
  if (b >= '1' && b <= '9') {
    out.push_back({0, static_cast<uint8_t>(0x78 + (b - '1'))});
  } else if (b == '0') {
    out.push_back({0, 0x81});
  } else if (b == '-') {
    out.push_back({0, 0x82});
  } else if (b == '=') {
    out.push_back({0, 0x83});
  } else if (b == 13) {
    out.push_back({0, 0x1C});
  } else if (b == 127 || b == 8) {
    out.push_back({0, 0x0E});
  } else if (b == 9) {
    out.push_back({0, 0xA5});
  } else if (b > 32 && b < 127 && AsciiScan(b) != 0) {
    out.push_back({0, AsciiScan(b)});
  } else {
    // No Alt code, as for Space or a byte above 127: the ESC counts as a key and the byte is
    // decoded afresh. Byte has already gone back to kGround, without which this call would land
    // here again.
    out.push_back({27, 0x01});
    Byte(b, out);
  }
}

void KeyDecoder::FinishCsi(uint8_t final, std::vector<DecodedKey>& out) {
  // Parameters: "n;m" (a private marker such as '<' or '?' makes it a report we ignore).
  if (!params_.empty() && (params_[0] < '0' || params_[0] > ';')) return;
  int first = 0, second = 0, index = 0;
  for (char c : params_) {
    if (c == ';') {
      if (++index > 1) break;
    } else if (c >= '0' && c <= '9') {
      int& p = index == 0 ? first : second;
      // The check stops growth at four digits, so a long run of digits cannot overflow.
      if (p < 1000) p = p * 10 + (c - '0');
    }
  }
  // In ESC [ 1;5 C the second parameter 5 means Ctrl. A letter sequence with one parameter above 1
  // takes it from there instead, so ESC [ 5 C is Ctrl-Right too.
  int mods = Modifiers(second);
  if (final == '~') {
    // Indexed by the first parameter, with -1 for numbers that have no key: 15 is F5, 16 nothing,
    // 17 F6.
    static const int kTilde[] = {-1,  kHome, kIns, kDel, kEnd, kPgUp, kPgDn, kHome, kEnd,
                                 -1,  -1,    kF1,  kF2,  kF3,  kF4,   kF5,   -1,    kF6,
                                 kF7, kF8,   kF9,  kF10, -1,   kF11,  kF12};
    if (first < 0 || first >= static_cast<int>(sizeof kTilde / sizeof kTilde[0])) return;
    const int key = kTilde[first];
    if (key < 0) return;
    out.push_back({0, NamedKey(static_cast<Named>(key), mods)});
    return;
  }
  // CSI 1;m A and the like carry the modifier in the second parameter.
  if (second == 0 && first > 1) mods = Modifiers(first);
  switch (final) {
    case 'A':
      out.push_back({0, NamedKey(kUp, mods)});
      break;
    case 'B':
      out.push_back({0, NamedKey(kDown, mods)});
      break;
    case 'C':
      out.push_back({0, NamedKey(kRight, mods)});
      break;
    case 'D':
      out.push_back({0, NamedKey(kLeft, mods)});
      break;
    case 'H':
      out.push_back({0, NamedKey(kHome, mods)});
      break;
    case 'F':
      out.push_back({0, NamedKey(kEnd, mods)});
      break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      out.push_back({0, FunctionKey(final - 'P' + 1, mods)});
      break;
    case 'Z':
      // The scan code is Tab's; the ASCII code 0 tells the two apart.
      out.push_back({0, 0x0F});
      break;  // Shift-Tab
    case 'M':
      if (state_ == State::kSs3) out.push_back({13, 0x1C});  // keypad Enter
      break;
    default:
      break;  // focus reports, mouse, keypad 5: no PC key
  }
}

void KeyDecoder::Byte(uint8_t b, std::vector<DecodedKey>& out) {
  switch (state_) {
    case State::kGround:
      if (b == 27) {
        state_ = State::kEscape;
      } else if (b >= 0xC2 && b <= 0xF4) {
        state_ = State::kUtf8;
        // The lead byte tells how many continuation bytes follow, and the mask below keeps its
        // data bits. For C3 A4, 0xC3 leaves 3, then 3 << 6 | 0x24 gives U+00E4, which is 0x84 in
        // CP437.
        utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        utf8_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
      } else if (b < 0x80) {
        Plain(b, out);
      }  // stray continuation bytes are dropped
      return;
    case State::kEscape:
      if (b == '[') {
        state_ = State::kCsi;
        params_.clear();
      } else if (b == 'O') {
        state_ = State::kSs3;
        params_.clear();
      } else if (b == 27) {
        out.push_back({27, 0x01});  // ESC ESC: one Escape, the second may start a sequence
      } else {
        state_ = State::kGround;
        Alt(b, out);
      }
      return;
    case State::kCsi:
    case State::kSs3:
      // Just after ESC [ alone; later a '[' would be taken as a final byte.
      if (state_ == State::kCsi && b == '[' && params_.empty()) {
        state_ = State::kLinuxF;  // the Linux console's F1-F5: ESC [ [ A..E
        return;
      }
      if (b >= 0x20 && b <= 0x3F) {
        // Excess characters are swallowed, not stored, so the sequence still ends at its final
        // byte.
        if (params_.size() < 32) params_ += static_cast<char>(b);
        return;
      }
      // Before Reset, because FinishCsi reads params_ and also state_, to tell keypad Enter from a
      // CSI M.
      if (b >= 0x40 && b <= 0x7E) FinishCsi(b, out);
      Reset();  // a control byte inside a sequence ends it
      return;
    case State::kLinuxF:
      if (b >= 'A' && b <= 'E') out.push_back({0, FunctionKey(b - 'A' + 1, 0)});
      Reset();
      return;
    case State::kUtf8:
      if ((b & 0xC0) != 0x80) {
        // The cut character is dropped and the byte decoded as a new one; resetting first keeps
        // this to a single nested call.
        Reset();
        Byte(b, out);
        return;
      }
      utf8_ = utf8_ << 6 | (b & 0x3F);
      if (--utf8Left_ == 0) {
        state_ = State::kGround;
        const int code = Cp437FromUnicode(utf8_);
        // Neither -1, no such glyph, nor 0 gives a key. The scan code is 0 because the character
        // does not tell which key was pressed.
        if (code > 0) out.push_back({static_cast<uint8_t>(code), 0});
      }
      return;
  }
}

}  // namespace pc
