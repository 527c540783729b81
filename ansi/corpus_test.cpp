// Real ANSI art rendered by the driver, compared cell by cell (glyph and colours) with
// libvterm fed the same bytes. The two dialects differ in known ways; each is a named rule
// below that says what the driver does, expressed for libvterm. With every rule applied
// the two screens must agree in every cell; the agreement without them, and how many cells
// each rule accounts for, are reported.
//
// The corpus is the directory ZARN_CORPUS names when the tests run, else corpus/ansi in this
// tree: real public ANSI art kept for the tests, with where each file came from.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/sauce.h"
#include "ansi/vt_encoder.h"
#include "console/console.h"
#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"

namespace {

constexpr int kRows = 25, kColumns = 80;
constexpr uint8_t kEsc = 27;

enum Rule {
  // Where libvterm itself reads the bytes otherwise than a PC console:
  // a glyph in column 80 leaves libvterm's cursor there, the wrap pending until the next
  // glyph, so 80 glyphs and CR LF make one line; the PC wraps at once and makes two.
  kPendingWrap,
  // CSI s and CSI u do not save and restore the cursor in libvterm (only ESC 7 and ESC 8 do).
  kSaveRestore,
  // the driver's own rules
  kControlGlyphs,
  kBackspaceErases,
  kTabStops,
  kEscapeByte,
  kUnknownFinal,
  kSgrTable,
  kSgr4Blue,
  kSgr24Red,
  kReverseNibbles,
  kUpDownWrap,
  kPositionOutside,
  kClearOnlyTwo,
  kClearEolOnlyZero,
  kLinesZero,
  kTextModes,
  kConsumed,
  kRuleCount
};

constexpr const char* kRuleNames[kRuleCount] = {
    "libvterm: column 80 holds a pending wrap; the PC wraps at once",
    "libvterm: CSI s and CSI u are not save and restore cursor",
    "driver: control codes other than BEL BS TAB CR LF, and DEL, show their glyph",
    "driver: BS blanks the character left of the cursor",
    "driver: TAB moves only from columns up to 70 (stops 9..73)",
    "driver: ESC without [ is dropped and the next byte shown",
    "driver: final bytes without an action are shown as text",
    "driver: SGR by its own table (2 as 22; others, 38/48 forms included, change nothing)",
    "driver: SGR 4 is blue foreground",
    "driver: SGR 24 is red foreground",
    "driver: reverse video exchanges the attribute's nibbles (blink and intensity too)",
    "driver: A and B wrap around the window",
    "driver: H/f positions modulo 256, outside the window ignored",
    "driver: J acts only with 2 and homes the cursor",
    "driver: K acts only with 0",
    "driver: L and M with 0 do nothing",
    "driver: h/l 0-3 switch the text mode, other modes nothing",
    "driver: n R @ P are consumed",
};

using Rules = std::bitset<kRuleCount>;

// One piece of the stream as the driver's grammar cuts it.
struct Token {
  enum Kind { kText, kEscapeByte, kSequence } kind;
  std::string raw;               // the bytes as they stand in the file
  uint8_t byte = 0;              // kText, kEscapeByte: the byte; kSequence: the final byte
  std::vector<uint16_t> params;  // kSequence: as the driver fills them (at most ten)
  size_t end = 0;                // offset of the byte after the token
};

std::vector<Token> Tokenize(std::string_view bytes) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t start = i;
    const uint8_t b = static_cast<uint8_t>(bytes[i++]);
    if (b != kEsc) {
      tokens.push_back({Token::kText, std::string(1, static_cast<char>(b)), b, {}, i});
      continue;
    }
    if (i == bytes.size()) break;
    const uint8_t next = static_cast<uint8_t>(bytes[i]);
    if (next == kEsc) continue;  // the first ESC is abandoned
    ++i;
    if (next != '[') {
      tokens.push_back(
          {Token::kEscapeByte, std::string(bytes.substr(start, i - start)), next, {}, i});
      continue;
    }
    std::vector<uint16_t> params(1, 0);
    bool number = false, quoted = false, marker = true;
    uint8_t quote = 0;
    bool done = false;
    while (i < bytes.size() && !done) {
      const uint8_t c = static_cast<uint8_t>(bytes[i]);
      if (c == kEsc) break;  // abandoned: the ESC starts the next token
      ++i;
      if (quoted) {
        if (c == quote) quoted = false;
        continue;
      }
      const bool first = marker;
      marker = false;
      if (first && (c == '=' || c == '?')) continue;
      if (c >= '0' && c <= '9') {
        uint16_t& p = params.back();
        p = static_cast<uint16_t>(number ? p * 10 + (c - '0') : c - '0');
        number = true;
      } else if (c == ';') {
        if (params.size() < 10) params.push_back(0);
        number = false;
      } else if ((c == '"' || c == '\'') && !number) {
        quoted = true;
        quote = c;
      } else {
        tokens.push_back(
            {Token::kSequence, std::string(bytes.substr(start, i - start)), c, params, i});
        done = true;
      }
    }
  }
  return tokens;
}

struct Colours {
  char32_t glyph;
  int fg, bg;  // PC colours; -1 where libvterm has one no PC colour matches
  bool blink;
};

bool Blank(char32_t glyph) {
  return glyph == ' ' || glyph == 0xA0;
}

// Cells agree in glyph and background, and in foreground and blink where a glyph shows.
bool Agree(const Colours& a, const Colours& b) {
  if (a.glyph != b.glyph || a.bg != b.bg) return false;
  return Blank(a.glyph) || (a.fg == b.fg && a.blink == b.blink);
}

constexpr int kPcFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// libvterm's screen, fed by the rules. It is fed UTF-8 only (CP437 decoded first): in its
// 8-bit mode 0x9B would start a sequence and other high bytes be mapped to other glyphs.
class Vt {
 public:
  explicit Vt(const Rules& rules) : rules_(rules) {
    vt_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt_, 1);
    state_ = vterm_obtain_state(vt_);
    vterm_state_set_bold_highbright(state_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Vt() { vterm_free(vt_); }
  Vt(const Vt&) = delete;
  Vt& operator=(const Vt&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return pos;
  }

  // A glyph at the cursor; on the PC one in the last column moves the cursor on at once.
  void Glyph(uint8_t code) {
    const bool lastColumn = Cursor().col == kColumns - 1;
    std::string utf8;
    pc::AppendCp437Utf8(utf8, code);
    Feed(utf8);
    if (lastColumn && rules_[kPendingWrap]) Feed("\r\n");
  }

  // A byte of text as a terminal reads it: a control acts, anything else is a glyph.
  void Raw(uint8_t b) {
    if (b < 32 || b == 127) {
      Feed(std::string(1, static_cast<char>(b)));
    } else {
      Glyph(b);
    }
  }

  // An escape sequence as it stands, for libvterm to read in its own way.
  void RawSequence(std::string_view bytes) {
    std::string utf8;
    for (unsigned char b : bytes) {
      if (b < 0x80) {
        utf8 += static_cast<char>(b);
      } else {
        pc::AppendCp437Utf8(utf8, b);
      }
    }
    Feed(utf8);
  }

  void Text(uint8_t b) {
    if (b == '\b' && rules_[kBackspaceErases]) {
      if (Cursor().col > 0) Feed("\b \b");
    } else if (b == '\t' && rules_[kTabStops]) {
      if (Cursor().col + 1 <= 70) Feed("\t");
    } else if ((b < 32 || b == 127) && b != 7 && b != 8 && b != 9 && b != 10 && b != 13 &&
               rules_[kControlGlyphs]) {
      Glyph(b);
    } else {
      Raw(b);
    }
  }

  void Take(const Token& t) {
    switch (t.kind) {
      case Token::kText:
        Text(t.byte);
        return;
      case Token::kEscapeByte:
        rules_[kEscapeByte] ? Text(t.byte) : RawSequence(t.raw);
        return;
      case Token::kSequence:
        Sequence(t);
        return;
    }
  }

  Colours At(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    Colours c{cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]), Colour(cell.fg, 7),
              Colour(cell.bg, 0), cell.attrs.blink != 0};
    // Bold is bright on an ANSI-BBS terminal, the default colour's too.
    if (cell.attrs.bold && c.fg >= 0 && c.fg < 8) c.fg |= 8;
    if (cell.attrs.reverse) {
      if (rules_[kReverseNibbles] && c.fg >= 0 && c.bg >= 0 && c.bg < 8) {
        // The attribute's nibbles exchanged: intensity becomes blink and blink intensity.
        const int fg = c.bg | (c.blink ? 8 : 0);
        c.blink = c.fg & 8;
        c.bg = c.fg & 7;
        c.fg = fg;
      } else {
        std::swap(c.fg, c.bg);
      }
    }
    return c;
  }

 private:
  static int Colour(const VTermColor& c, int fallback) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return -1;
    return kPcFromAnsi[c.indexed.idx & 7] | (c.indexed.idx & 8);
  }

  void Csi(const std::string& body) { Feed("\x1B[" + body); }

  void Sequence(const Token& t) {
    const uint16_t n = t.params[0];
    const int atLeastOne = n == 0 ? 1 : n;
    const VTermPos at = Cursor();
    auto rule = [&](Rule r) {
      if (!rules_[r]) RawSequence(t.raw);
      return rules_[r];
    };
    switch (t.byte) {
      case 'm':
        if (rule(kSgrTable)) Sgr(t.params);
        return;
      case 'A':
        if (rule(kUpDownWrap))
          Position(at.row + 1 - atLeastOne < 1 ? kRows : at.row + 1 - atLeastOne, at.col + 1);
        return;
      case 'B':
        if (rule(kUpDownWrap))
          Position(at.row + 1 + atLeastOne > kRows ? 1 : at.row + 1 + atLeastOne, at.col + 1);
        return;
      case 'H':
      case 'f':
        if (rule(kPositionOutside)) {
          const int row = (n == 0 ? 1 : n) & 0xFF;
          const int column = (t.params.size() < 2 || t.params[1] == 0 ? 1 : t.params[1]) & 0xFF;
          if (row >= 1 && row <= kRows && column >= 1 && column <= kColumns) Position(row, column);
        }
        return;
      case 'J':
        if (rule(kClearOnlyTwo) && n == 2) Csi("2J\x1B[H");
        return;
      case 'K':
        if (rule(kClearEolOnlyZero) && n == 0) Csi("K");
        return;
      case 'L':
      case 'M':
        if (rule(kLinesZero) && n > 0) Csi(std::to_string(n) + static_cast<char>(t.byte));
        return;
      case 'h':
      case 'l':
        if (rule(kTextModes) && n <= 3) Csi("0m\x1B[2J\x1B[H");
        return;
      case 's':
        if (rule(kSaveRestore)) {
          saved_ = at;
          hasSaved_ = true;
        }
        return;
      case 'u':
        if (rule(kSaveRestore) && hasSaved_) Position(saved_.row + 1, saved_.col + 1);
        return;
      case 'n':
      case 'R':
      case '@':
      case 'P':
        rule(kConsumed);
        return;
      case 'C':
      case 'D':
        RawSequence(t.raw);  // both dialects stop at the edges
        return;
      default:
        if (rule(kUnknownFinal)) Text(t.byte);
    }
  }

  void Position(int row, int column) {
    Csi(std::to_string(row) + ";" + std::to_string(column) + "H");
  }

  void Sgr(const std::vector<uint16_t>& params) {
    std::string body;
    for (uint16_t p : params) {
      int q = -1;
      if (p == 0 || p == 1 || p == 5 || p == 7 || p == 22 || p == 25 || p == 27 ||
          (p >= 30 && p <= 37) || (p >= 40 && p <= 47))
        q = p;
      if (p == 2) q = 22;
      if (p == 4) q = rules_[kSgr4Blue] ? 34 : 4;
      if (p == 24) q = rules_[kSgr24Red] ? 31 : 24;
      if (q < 0) continue;
      body += (body.empty() ? "" : ";") + std::to_string(q);
    }
    // Bold with a colour after it: libvterm's bright colour follows the pen's bold flag,
    // the driver's intensity bit likewise, so the order needs no translation.
    if (!body.empty()) Csi(body + "m");
  }

  Rules rules_;
  VTerm* vt_;
  VTermState* state_;
  VTermScreen* screen_;
  VTermPos saved_{0, 0};
  bool hasSaved_ = false;
};

// The console without its sounds and waits (a BEL in the art would sleep 100 ms).
class SilentConsole final : public ansi::Screen {
 public:
  void Write(std::string_view bytes) override { real_.Write(bytes); }
  int WhereX() override { return real_.WhereX(); }
  int WhereY() override { return real_.WhereY(); }
  int WindowWidth() override { return real_.WindowWidth(); }
  int WindowHeight() override { return real_.WindowHeight(); }
  void GotoXY(int x, int y) override { real_.GotoXY(x, y); }
  uint8_t TextAttr() override { return real_.TextAttr(); }
  void SetTextAttr(uint8_t attr) override { real_.SetTextAttr(attr); }
  void ClearScreen() override { real_.ClearScreen(); }
  void ClearToEol() override { real_.ClearToEol(); }
  void InsertLine() override { real_.InsertLine(); }
  void DeleteLine() override { real_.DeleteLine(); }
  void SetTextMode(uint16_t mode) override { real_.SetTextMode(mode); }
  void Sound(unsigned) override {}
  void NoSound() override {}
  void Delay(unsigned) override {}

 private:
  ansi::Screen& real_ = ansi::ConsoleScreen();
};

using Cells = std::vector<Colours>;

constexpr size_t kBlock = 80;  // the advert display's blocks

// The driver's screen after every `every` blocks of the file and at its end.
std::vector<Cells> DriverScreens(const std::string& bytes, size_t every) {
  console::InitConsole();
  console::ClearScreen();
  ansi::AnsiDriver driver;
  SilentConsole screen;
  std::vector<Cells> shots;
  for (size_t i = 0, block = 1; i < bytes.size(); i += kBlock, ++block) {
    driver.Write(bytes.substr(i, kBlock), screen);
    if (block % every != 0 && i + kBlock < bytes.size()) continue;
    Cells& cells = shots.emplace_back();
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const pc::Cell& cell = pc::VideoCell(c, r);
        cells.push_back(
            {pc::Cp437Glyph(cell.ch), cell.attr & 15, cell.attr >> 4 & 7, (cell.attr & 0x80) != 0});
      }
    }
  }
  return shots;
}

// libvterm's screen at the same points: the tokens that end by then fed (a sequence cut
// by the point has changed nothing on the driver's screen yet).
std::vector<Cells> VtScreens(const std::vector<Token>& tokens, size_t size, const Rules& rules,
                             size_t every) {
  Vt vt(rules);
  std::vector<Cells> shots;
  size_t next = 0;
  for (size_t point = every * kBlock;; point += every * kBlock) {
    point = std::min(point, size);
    for (; next < tokens.size() && tokens[next].end <= point; ++next) {
      const Token& t = tokens[next];
      if (rules.none()) {  // plain libvterm, as a caller's terminal reads the bytes
        t.kind == Token::kText ? vt.Raw(t.byte) : vt.RawSequence(t.raw);
      } else {
        vt.Take(t);
      }
    }
    Cells& cells = shots.emplace_back();
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) cells.push_back(vt.At(r, c));
    if (point == size) return shots;
  }
}

long Disagreements(const std::vector<Cells>& driver, const std::vector<Cells>& vt,
                   std::string* first = nullptr) {
  long count = 0;
  for (size_t shot = 0; shot < driver.size(); ++shot) {
    const Cells& a = driver[shot];
    const Cells& b = vt[shot];
    for (size_t i = 0; i < a.size(); ++i) {
      if (Agree(a[i], b[i])) continue;
      if (first && count < 5) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "  after byte %zu, row %zu col %zu: driver U+%04X fg %d bg %d blink %d, "
                      "libvterm U+%04X fg %d bg %d blink %d\n",
                      (shot + 1) * kBlock, i / kColumns + 1, i % kColumns + 1, unsigned(a[i].glyph),
                      a[i].fg, a[i].bg, a[i].blink, unsigned(b[i].glyph), b[i].fg, b[i].bg,
                      b[i].blink);
        *first += line;
      }
      ++count;
    }
  }
  return count;
}

std::filesystem::path CorpusDir() {
  if (const char* dir = std::getenv("ZARN_CORPUS")) return dir;
#ifdef ZARN_CORPUS_DIR
  return ZARN_CORPUS_DIR;
#else
  return {};
#endif
}

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = CorpusDir();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".ans") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every block's screen is compared with every rule applied; the figures without a rule
// compare every tenth block's screen.
TEST(CorpusTest, DriverAgreesWithLibvtermWhereTheDialectsAgree) {
  const std::vector<std::filesystem::path> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no ANSI corpus at '" << CorpusDir().string() << "'";
  constexpr size_t kSparse = 10;
  Rules all;
  all.set();
  long cells = 0, sparseCells = 0, rawDiffer = 0;
  std::vector<long> byRule(kRuleCount, 0);
  std::vector<int> filesByRule(kRuleCount, 0);
  for (const auto& path : files) {
    const std::string bytes = ReadFile(path);
    const std::vector<Token> tokens = Tokenize(bytes);
    const std::vector<Cells> driver = DriverScreens(bytes, 1);
    std::string first;
    EXPECT_EQ(Disagreements(driver, VtScreens(tokens, bytes.size(), all, 1), &first), 0)
        << path.filename().string() << " disagrees where no rule explains it:\n"
        << first;
    cells += static_cast<long>(driver.size()) * kRows * kColumns;
    rawDiffer += Disagreements(driver, VtScreens(tokens, bytes.size(), Rules(), 1));

    const std::vector<Cells> sparse = DriverScreens(bytes, kSparse);
    sparseCells += static_cast<long>(sparse.size()) * kRows * kColumns;
    for (int r = 0; r < kRuleCount; ++r) {
      Rules without = all;
      without.reset(r);
      const long differ = Disagreements(sparse, VtScreens(tokens, bytes.size(), without, kSparse));
      byRule[r] += differ;
      filesByRule[r] += differ > 0;
    }
  }
  std::printf("ANSI corpus: %zu files; %ld cells compared (the screen after every block)\n",
              files.size(), cells);
  std::printf("  with every rule below applied the driver and libvterm agree in all of them\n");
  std::printf("  plain libvterm (no rule applied) agrees in %.2f%% of them\n",
              100.0 * (cells - rawDiffer) / cells);
  std::printf(
      "  cells that differ when one rule is left out (of %ld: every %zuth block's screen;\n"
      "  in brackets the files):\n",
      sparseCells, kSparse);
  for (int r = 0; r < kRuleCount; ++r)
    std::printf("  %8ld (%2d)  %s\n", byRule[r], filesByRule[r], kRuleNames[r]);
}

// Streams of our own where each rule matters: with every rule the two screens agree,
// without the stream's rule they do not.
TEST(CorpusTest, EachRuleIsWhatTheDriverDoes) {
  const std::string E = "\x1B";
  const struct {
    Rule rule;
    std::string bytes;
  } cases[] = {
      {kPendingWrap, std::string(80, '#') + "\r\nX"},
      {kSaveRestore, "ab" + E + "[s" + E + "[5;5Hc" + E + "[ud"},
      {kControlGlyphs,
       "a\x10\x1a\x7f"
       "b"},
      {kBackspaceErases, "abc\b"},
      {kTabStops, E + "[75C\tX"},
      {kEscapeByte, "x" + E + "Dy"},
      {kUnknownFinal, "a" + E + "[5xb"},
      {kSgrTable, E + "[1;2mA" + E + "[38;5;1mB" + E + "[92mC"},
      {kSgr4Blue, E + "[4mA"},
      {kSgr24Red, E + "[1;24mA"},
      {kReverseNibbles, E + "[1;5;32;44m" + E + "[7mA"},
      {kUpDownWrap, E + "[AX" + E + "[BY"},
      {kPositionOutside, E + "[5;5H" + E + "[10;90HX" + E + "[10;300HY"},
      {kClearOnlyTwo, "abc" + E + "[1J" + E + "[5;5Hd" + E + "[2JX"},
      {kClearEolOnlyZero, "abc" + E + "[2D" + E + "[1K"},
      {kLinesZero, "a\r\nb" + E + "[A" + E + "[0L"},
      {kTextModes, "abc" + E + "[=3hX" + E + "[?7l" + std::string(81, '-')},
      {kConsumed, "abc" + E + "[2D" + E + "[P" + E + "[2@"},
  };
  Rules all;
  all.set();
  for (const auto& c : cases) {
    const std::vector<Token> tokens = Tokenize(c.bytes);
    const std::vector<Cells> driver = DriverScreens(c.bytes, 1);
    std::string first;
    EXPECT_EQ(Disagreements(driver, VtScreens(tokens, c.bytes.size(), all, 1), &first), 0)
        << kRuleNames[c.rule] << "\n"
        << first;
    Rules without = all;
    without.reset(c.rule);
    EXPECT_GT(Disagreements(driver, VtScreens(tokens, c.bytes.size(), without, 1)), 0)
        << kRuleNames[c.rule];
  }
}

TEST(CorpusTest, TokensFollowTheDriversGrammar) {
  const std::string E = "\x1B";
  const auto t = Tokenize("a" + E + "[1;\"x;y\"31m" + E + "A" + E + "[0;0;0;0;0;0;0;0;0;31;32m" +
                          E + "[?7h" + E + "[31" + E + "[5x");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].byte, 'a');
  EXPECT_EQ(t[1].params, (std::vector<uint16_t>{1, 31}));
  EXPECT_EQ(t[2].kind, Token::kEscapeByte);
  EXPECT_EQ(t[3].params.size(), 10u);
  EXPECT_EQ(t[3].params[9], 32);
  EXPECT_EQ(t[4].params, (std::vector<uint16_t>{7}));
  EXPECT_EQ(t[5].byte, 'x');  // the unfinished ESC [31 was abandoned
}

// ---- A VT caller -------------------------------------------------------------------------
// What a VT caller's terminal shows of the door's encoder, over the same corpus: libvterm
// as it is (no rule), fed what the encoder writes as the line delivers it, to a UTF-8
// terminal or through a host that decodes CP437 for a UTF-8 one. The art is what the door
// shows of each file (up to a SAUCE record).

class CallerTerminal final : public ansi::VtSink {
 public:
  explicit CallerTerminal(bool utf8) : vt_(Rules()), utf8_(utf8) {}
  void Bytes(std::string_view bytes) override {
    std::string decoded;
    for (unsigned char b : bytes) {
      if (b < 0x80)
        decoded += static_cast<char>(b);
      else
        pc::AppendCp437Utf8(decoded, b);
    }
    vt_.Feed(decoded);
  }
  void Glyph(uint8_t code) override {
    std::string decoded;
    pc::AppendCp437Utf8(decoded, utf8_ ? code : pc::Cp437StandIn(code));
    vt_.Feed(decoded);
  }
  Colours At(int row, int column) const { return vt_.At(row, column); }

 private:
  Vt vt_;
  bool utf8_;
};

std::string ArtOf(const std::string& bytes, bool* ice) {
  const auto sauce = ansi::FindSauce(
      std::string_view(bytes).substr(bytes.size() - std::min(bytes.size(), ansi::kSauceMaxTail)),
      bytes.size());
  *ice = sauce && sauce->iceColours;
  return sauce ? bytes.substr(0, static_cast<size_t>(sauce->artLength)) : bytes;
}

// The local screen as a caller's terminal should show it: with iCE colours the blink bit
// is a bright background; through a CP437 host a control code's glyph is its look-alike.
Colours Expected(const pc::Cell& cell, bool ice, bool utf8) {
  const uint8_t ch = utf8 ? cell.ch : pc::Cp437StandIn(cell.ch);
  if (ice) return {pc::Cp437Glyph(ch), cell.attr & 15, cell.attr >> 4, false};
  return {pc::Cp437Glyph(ch), cell.attr & 15, cell.attr >> 4 & 7, (cell.attr & 0x80) != 0};
}

// Cells that differ between the local screen and the caller's, after every block.
long VtDisagreements(const std::string& art, bool ice, bool utf8, std::string* first) {
  console::InitConsole();
  console::ClearScreen();
  ansi::AnsiDriver driver;
  SilentConsole local;
  CallerTerminal caller(utf8);
  ansi::VtEncoder encoder(local, caller);
  encoder.SetIceColours(ice);
  encoder.Resync();
  long differ = 0;
  for (size_t i = 0; i < art.size(); i += kBlock) {
    driver.Write(std::string_view(art).substr(i, kBlock), encoder);
    encoder.Flush();
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < pc::VideoColumns(); ++c) {
        const Colours want = Expected(pc::VideoCell(c, r), ice, utf8);
        const Colours got = caller.At(r, c);
        if (Agree(want, got)) continue;
        if (differ++ < 5) {
          char line[200];
          std::snprintf(line, sizeof line,
                        "  after byte %zu, row %d col %d: local U+%04X fg %d bg %d blink %d, "
                        "caller U+%04X fg %d bg %d blink %d\n",
                        i + kBlock, r + 1, c + 1, unsigned(want.glyph), want.fg, want.bg,
                        want.blink, unsigned(got.glyph), got.fg, got.bg, got.blink);
          *first += line;
        }
      }
    }
  }
  return differ;
}

TEST(CorpusTest, VtCallerSeesTheLocalScreen) {
  const std::vector<std::filesystem::path> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no ANSI corpus at '" << CorpusDir().string() << "'";
  long cells = 0, plainDiffer = 0;
  for (const auto& path : files) {
    bool ice = false;
    const std::string art = ArtOf(ReadFile(path), &ice);
    for (bool utf8 : {true, false}) {
      std::string first;
      EXPECT_EQ(VtDisagreements(art, ice, utf8, &first), 0)
          << path.filename().string() << (utf8 ? " (utf8)" : " (cp437)") << ":\n"
          << first;
    }
    // The art's own bytes, as a DOS-style caller gets them, on the same terminal.
    const std::vector<Cells> driver = DriverScreens(art, 1);
    cells += static_cast<long>(driver.size()) * kRows * kColumns;
    plainDiffer += Disagreements(driver, VtScreens(Tokenize(art), art.size(), Rules(), 1));
  }
  std::printf(
      "VT callers: the encoder's output matches the local screen in every cell after "
      "every block\n  (%zu files); the art's own bytes would match in %.2f%% of %ld\n",
      files.size(), 100.0 * (cells - plainDiffer) / cells, cells);
}

}  // namespace
