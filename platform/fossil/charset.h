// The caller's character set (ZARN_CHARSET). The door always writes code page 437; a caller
// whose terminal decodes UTF-8 would lose every byte above 127 (the light bar's fill, the
// lines and shades of every advert), so the line can send those bytes as the UTF-8 of their
// CP437 glyphs instead. `auto` asks the terminal once, at connect, which kind it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fossil {

enum class Charset {
  kCp437,  // every byte as the door wrote it (the default)
  kUtf8,   // bytes 128-255 as the UTF-8 of their CP437 glyph; the rest as they are
  kAuto,   // a probe at connect chooses one of the two
};

// Reads a ZARN_CHARSET value (empty: cp437). False with a short reason in *error.
bool ParseCharset(std::string_view text, Charset* charset, std::string* error);

// What kind of terminal the caller has, apart from its code page (ZARN_TERMINAL).
enum class TerminalKind {
  kBbs,   // a DOS-style ANSI terminal: the door's bytes as they are (the default)
  kVt,    // a VT-style one (xterm, PuTTY, tmux, web terminals): the door translates
  kAuto,  // the probe at connect chooses one of the two
};

// Reads a ZARN_TERMINAL value (empty: bbs). False with a short reason in *error.
bool ParseTerminal(std::string_view text, TerminalKind* kind, std::string* error);

// What the caller's terminal gets for one byte the door sends (kAuto counts as kCp437
// until its probe has chosen). Bytes below 128, and so every escape sequence, pass
// unchanged. The view stays valid for the whole run.
std::string_view EncodeForCaller(Charset charset, uint8_t ch);

// What the caller's terminal gets for a CP437 glyph the door wants shown as a picture,
// control codes included: with UTF-8 the glyph's UTF-8 form; with CP437 the byte itself,
// except that a code a terminal would act on (0-31, 127) has no byte of its own that shows
// its picture there, and gets the look-alike of pc::Cp437StandIn.
std::string_view EncodeGlyphForCaller(Charset charset, uint8_t ch);

// The probe of `auto`: at column 1 the line writes one character whose UTF-8 form is two
// bytes (a no-break space), then asks for the cursor position. A UTF-8 terminal answers
// column 2, a CP437 one column 3. The answer (ESC [ row ; column R) is taken out of the
// caller's bytes; everything else the caller sends meanwhile stays input, in order. No
// answer within kWaitMs means cp437; an answer that comes late, within kLateMs of the
// start, is still taken out (but chooses nothing any more), so it never becomes keys.
// The same round trip can ask the terminal's kind as well: 80 characters from column 1,
// then the cursor position again. A DOS-style terminal has wrapped at once and answers
// column 1; a VT one holds the wrap and answers column 80. Its answer comes second.
class CharsetProbe {
 public:
  static constexpr unsigned kWaitMs = 1000;
  static constexpr unsigned kLateMs = 10000;
  // Written at connect, before anything else the door sends.
  static constexpr std::string_view kQuery = "\r\xc2\xa0\x1b[6n";
  // Written once the probe has chosen: takes away what the query showed.
  static constexpr std::string_view kErase = "\r\x1b[K";
  // What is written for the questions asked, in the order their answers come.
  static std::string Query(bool charset, bool terminal);
  // The most bytes held back at a time (ESC [ row ; column of four digits each): a Feed or
  // an Expire appends at most that many more bytes than it was given.
  static constexpr size_t kMaxHeld = 11;

  explicit CharsetProbe(uint64_t startMs, bool charset = true, bool terminal = false)
      : startMs_(startMs), askCharset_(charset), answersLeft_(charset + terminal) {}

  // Takes the caller's bytes read at nowMs; what is not the answer is appended to input.
  // While the wait lasts, a possible answer split over several reads is held back; once
  // it is over, nothing is held from one call to the next.
  void Feed(std::string_view bytes, uint64_t nowMs, std::string& input);
  // Ends the wait once kWaitMs have passed since the start: bytes held back go to input.
  void Expire(uint64_t nowMs, std::string& input);
  // Milliseconds until the wait is over (0 once it is).
  int MillisecondsLeft(uint64_t nowMs) const;
  // True once the choice is made: an answer came or the wait is over.
  bool Chosen() const { return state_ != State::kWaiting; }
  // True while caller's bytes still need to pass through Feed.
  bool Filtering(uint64_t nowMs) const;
  Charset Result() const { return result_; }
  TerminalKind Terminal() const { return terminal_; }

 private:
  enum class State { kWaiting, kLate, kDone };
  // Adds one byte to the answer being matched; false when it cannot belong to one.
  bool Match(uint8_t b);
  void Answer();

  uint64_t startMs_;
  bool askCharset_;  // the first answer is the charset's
  int answersLeft_;
  State state_ = State::kWaiting;
  Charset result_ = Charset::kCp437;
  TerminalKind terminal_ = TerminalKind::kBbs;
  std::string held_;  // the start of a possible answer
};

}  // namespace fossil
