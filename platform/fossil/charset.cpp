#include "platform/fossil/charset.h"

#include "platform/pc/cp437.h"

namespace fossil {

// On failure *charset keeps the value it had, so the caller's default stands.
bool ParseCharset(std::string_view text, Charset* charset, std::string* error) {
  if (text.empty() || text == "cp437") {
    *charset = Charset::kCp437;
  } else if (text == "utf8") {
    *charset = Charset::kUtf8;
  } else if (text == "auto") {
    *charset = Charset::kAuto;
  } else {
    *error = "unknown character set (cp437, utf8 or auto)";
    return false;
  }
  return true;
}

bool ParseTerminal(std::string_view text, TerminalKind* kind, std::string* error) {
  if (text.empty() || text == "bbs") {
    *kind = TerminalKind::kBbs;
  } else if (text == "vt") {
    *kind = TerminalKind::kVt;
  } else if (text == "auto") {
    *kind = TerminalKind::kAuto;
  } else {
    *error = "unknown terminal kind (bbs, vt or auto)";
    return false;
  }
  return true;
}

namespace {

// Built once: the line asks for every byte it sends.
struct Encodings {
  char plain[256];
  std::string utf8[256];  // every code as the UTF-8 of its glyph
  char standIn[256];      // every code as a byte that shows its glyph, or a look-alike
  Encodings() {
    for (int b = 0; b < 256; ++b) {
      plain[b] = static_cast<char>(b);
      pc::AppendCp437Utf8(utf8[b], static_cast<uint8_t>(b));
      standIn[b] = static_cast<char>(pc::Cp437StandIn(static_cast<uint8_t>(b)));
    }
  }
};

const Encodings& TheEncodings() {
  static const Encodings encodings;
  return encodings;
}

}  // namespace

std::string_view EncodeForCaller(Charset charset, uint8_t ch) {
  const Encodings& encodings = TheEncodings();
  if (charset == Charset::kUtf8 && ch >= 128) return encodings.utf8[ch];
  return {&encodings.plain[ch], 1};
}

std::string_view EncodeGlyphForCaller(Charset charset, uint8_t ch) {
  const Encodings& encodings = TheEncodings();
  if (charset == Charset::kUtf8) return encodings.utf8[ch];
  return {&encodings.standIn[ch], 1};
}

std::string CharsetProbe::Query(bool charset, bool terminal) {
  std::string query;
  if (charset) query += kQuery;
  if (terminal) query += "\r" + std::string(80, ' ') + "\x1b[6n";
  return query;
}

bool CharsetProbe::Filtering(uint64_t nowMs) const {
  return state_ == State::kWaiting || (state_ == State::kLate && nowMs < startMs_ + kLateMs);
}

int CharsetProbe::MillisecondsLeft(uint64_t nowMs) const {
  if (state_ != State::kWaiting || nowMs >= startMs_ + kWaitMs) return 0;
  return static_cast<int>(startMs_ + kWaitMs - nowMs);
}

void CharsetProbe::Expire(uint64_t nowMs, std::string& input) {
  if (state_ != State::kWaiting || nowMs < startMs_ + kWaitMs) return;
  input += held_;
  held_.clear();
  state_ = State::kLate;
}

void CharsetProbe::Feed(std::string_view bytes, uint64_t nowMs, std::string& input) {
  // Runs first, so an answer read after the deadline already counts as late.
  Expire(nowMs, input);
  if (!Filtering(nowMs)) {
    input += held_;
    held_.clear();
    input += bytes;
    return;
  }
  for (char c : bytes) {
    if (state_ == State::kDone) {
      input += c;  // the answer has come: the rest is the caller's
      continue;
    }
    const uint8_t b = static_cast<uint8_t>(c);
    if (Match(b)) continue;
    // Not the answer after all: what was held is input, and this byte may start another.
    input += held_;
    held_.clear();
    // A second try from an empty held_: in ESC ESC [ the second ESC breaks the first match, then
    // starts its own.
    if (!Match(b)) input += c;
  }
  // Once the wait is over no byte is held back, since nothing would come to release it.
  if (state_ == State::kLate) {
    input += held_;
    held_.clear();
  }
}

bool CharsetProbe::Match(uint8_t b) {
  constexpr size_t kMaxDigits = 4;
  static_assert(2 + kMaxDigits + 1 + kMaxDigits == kMaxHeld);
  if (held_.empty()) {
    if (b != 0x1b) return false;
  } else if (held_.size() == 1) {
    if (b != '[') return false;
  } else {
    const bool digit = b >= '0' && b <= '9';
    const size_t semicolon = held_.find(';');
    const size_t digits =
        semicolon == std::string::npos ? held_.size() - 2 : held_.size() - semicolon - 1;
    if (digit) {
      if (digits >= kMaxDigits) return false;
    } else if (semicolon == std::string::npos) {
      if (b != ';' || digits == 0) return false;
    } else {
      if (b != 'R' || digits == 0) return false;
      Answer();
      return true;
    }
  }
  held_ += static_cast<char>(b);
  return true;
}

void CharsetProbe::Answer() {
  const int column = std::stoi(held_.substr(held_.find(';') + 1));
  held_.clear();
  if (state_ == State::kWaiting) {  // a late answer is taken out and chooses nothing
    if (askCharset_)
      result_ = column == 2 ? Charset::kUtf8 : Charset::kCp437;
    else
      terminal_ = column == 1 ? TerminalKind::kBbs : TerminalKind::kVt;
    askCharset_ = false;  // the next answer is the terminal's
  }
  if (--answersLeft_ <= 0) state_ = State::kDone;
}

}  // namespace fossil
