#include "platform/pc/presenter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"

namespace {

// Initialising a namespace-scope constant gets setenv called before the tests below are even
// registered; the final 1 replaces a value already in the environment.
[[maybe_unused]] const int kNoLocalScreen = setenv("ZARN_LOCAL", "none", 1);

// A small terminal that understands what the presenter sends (and fails on anything else),
// so a test can compare what a terminal would show with the model.
class Terminal {
 public:
  // Every cell starts in the terminal's own colours, so one the presenter failed to draw reads as
  // attribute -1, which no model cell can equal.
  Terminal(int columns, int rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}

  // Takes one sequence, control byte or UTF-8 character per turn. A failed ASSERT returns only
  // from the function it stands in, so tests that must stop ask HasFatalFailure afterwards.
  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
        // Parameters lie below 0x40, so the first byte from 0x40 to 0x7E ends the sequence: ESC [
        // 0 ; 5 m gives Csi the text "0;5" and the final 'm'.
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size());
        Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (b == 7) {
        ++bells;
        ++i;
      } else if (b == '\r' || b == '\n') {
        ASSERT_TRUE(b == '\r' || row + 1 < rows_) << "a new line would scroll";
        // The two are separate moves: a bare \n goes down and keeps the column, so text meant to
        // start at the left edge needs \r\n here.
        column = b == '\r' ? 0 : column;
        row += b == '\n';
        pendingWrap_ = false;
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "control byte " << int(b) << " sent as text";
        ASSERT_NE(b, 0x7F);
        char32_t c;
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask drops the length bits of the lead byte, and each further byte adds six bits: E2
        // 96 88 gives 2, then 0x96, then 0x2588, the full block.
        c = len == 1 ? b : b & (0xFF >> (len + 1));
        for (int k = 1; k < len; ++k) c = c << 6 | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
        i += static_cast<size_t>(len);
        Put(c);
      }
    }
  }

  char32_t Glyph(int column, int row) const { return cells_[row * columns_ + column].glyph; }
  // The cell's attribute; -1 when a colour is the terminal's own.
  int Attr(int column, int row) const {
    const Cell& c = cells_[row * columns_ + column];
    // Packed like a VGA attribute byte, so it compares directly with the model's: foreground 12,
    // background 0 and blink 1 make 0x8C.
    return c.fg < 0 || c.bg < 0 ? -1 : c.fg | c.bg << 4 | c.blink << 7;
  }
  int Fg(int column, int row) const { return cells_[row * columns_ + column].fg; }
  int Bg(int column, int row) const { return cells_[row * columns_ + column].bg; }
  bool Blink(int column, int row) const { return cells_[row * columns_ + column].blink; }
  // After a reset every colour is the terminal's own again.
  bool ColoursReset() const { return fg_ < 0 && bg_ < 0 && blink_ == 0; }
  int column = 0, row = 0;
  bool cursorVisible = true;
  int cursorShape = 0;
  int bells = 0;

 private:
  struct Cell {
    char32_t glyph = ' ';
    int fg = -1, bg = -1;  // -1: the terminal's own colour
    int blink = 0;
  };

  // The wrap is put off: after a glyph in the last column the cursor stays there, and only the
  // next glyph moves it down. So the bottom right cell can be drawn without a scroll, while one
  // glyph more fails.
  void Put(char32_t c) {
    if (pendingWrap_) {
      column = 0;
      ++row;
      pendingWrap_ = false;
    }
    ASSERT_LT(row, rows_) << "drawing would scroll";
    cells_[row * columns_ + column] = {c, fg_, bg_, blink_};
    if (column + 1 == columns_)
      pendingWrap_ = true;
    else
      ++column;
  }

  // Starts with one 0, so empty parameters read as a single 0 (ESC [ m is a reset) and "0;93;44"
  // as 0, 93, 44. Expects digits and semicolons only.
  static std::vector<int> Numbers(const std::string& p) {
    std::vector<int> n{0};
    for (char c : p) {
      if (c == ';')
        n.push_back(0);
      else
        n.back() = n.back() * 10 + (c - '0');
    }
    return n;
  }

  void Csi(const std::string& p, char final) {
    // Any sequence drops the pending wrap, a colour change too: a glyph sent right after it
    // overwrites the last column unless the cursor was moved explicitly.
    pendingWrap_ = false;
    if (p == "?25" && final == 'h') {
      cursorVisible = true;
    } else if (p == "?25" && final == 'l') {
      cursorVisible = false;
    } else if (final == 'q') {
      // Only the first character counts, because the blank that DECSCUSR has before its 'q' is
      // still part of p.
      cursorShape = p[0] - '0';
    } else if (final == 'J') {
      ASSERT_EQ(p, "2");
      // Clearing fills with the colours in force and leaves the cursor where it is, so a clear
      // sent under the wrong colours shows up in Attr.
      for (Cell& c : cells_) c = {' ', fg_, bg_, 0};
    } else if (final == 'H') {
      const auto n = Numbers(p);
      // Positions count from 1 and a missing or zero one means 1: "13;41" is row 12, column 40
      // here, and a bare H the top left.
      row = std::max(n[0], 1) - 1;
      column = n.size() > 1 ? std::max(n[1], 1) - 1 : 0;
    } else if (final == 'G') {
      column = std::max(Numbers(p)[0], 1) - 1;
    } else if (final == 'm') {
      const auto n = Numbers(p);
      for (size_t k = 0; k < n.size(); ++k) {
        const int v = n[k];
        // SGR numbers have red in bit 0 and blue in bit 2, the PC the other way round: 93 becomes
        // 6 + 8 = 14 (yellow) and 44 becomes 1 (blue).
        static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        if (v == 0) {
          fg_ = bg_ = -1;
          blink_ = 0;
        } else if (v == 5) {
          blink_ = 1;
        } else if (v == 25) {
          blink_ = 0;
        } else if (v == 39) {
          fg_ = -1;
        } else if (v == 49) {
          bg_ = -1;
        } else if (v >= 30 && v <= 37) {
          fg_ = kPc[v - 30];
        } else if (v >= 90 && v <= 97) {
          fg_ = kPc[v - 90] + 8;
        } else if (v >= 40 && v <= 47) {
          bg_ = kPc[v - 40];
        } else if ((v == 38 || v == 48) && k + 4 < n.size() && n[k + 1] == 2) {
          const int rgb = n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4];
          // The index is the PC colour number, so FF FF 55 is found at 14. Only an exact match
          // counts; entry 6 is the VGA's brown, not a dark yellow.
          static const int kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
          int pc = -1;
          for (int q = 0; q < 16; ++q)
            if (kVga[q] == rgb) pc = q;
          ASSERT_GE(pc, 0) << "not a VGA colour: " << std::hex << rgb;
          if (v == 38)
            fg_ = pc;
          else
            bg_ = pc;
          // Skips the parameters just used; the loop's own step passes the 38 or 48 itself, so a
          // background may follow in the same sequence.
          k += 4;
        } else {
          FAIL() << "unexpected SGR " << v;
        }
      }
    } else {
      FAIL() << "unexpected CSI " << p << final;
    }
  }

  int columns_, rows_;
  std::vector<Cell> cells_;
  int fg_ = -1, bg_ = -1, blink_ = 0;
  bool pendingWrap_ = false;
};

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SetVideoSize(80, 25);
    pc::SetCursorPosition(0, 0);
    pc::SetCursorType(0x0607);
  }

  // Every cell of the model as the terminal shows it, cursor included.
  static void ExpectShows(const Terminal& t, int columns, int rows) {
    // The assertions leave this helper at the first wrong cell, which keeps a bad frame from
    // reporting up to thousands of them.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        const pc::Cell& cell = pc::VideoCell(c, r);
        ASSERT_EQ(t.Glyph(c, r), pc::Cp437Glyph(cell.ch)) << c << "," << r;
        ASSERT_EQ(t.Attr(c, r), cell.attr) << c << "," << r;
      }
    EXPECT_EQ(t.cursorVisible, pc::CursorVisible());
    // A hidden cursor may stand anywhere, so its place is compared only while it shows.
    if (pc::CursorVisible()) {
      EXPECT_EQ(t.column, pc::CursorColumn());
      EXPECT_EQ(t.row, pc::CursorRow());
    }
  }

  // All 256 codes, each in its own colours.
  static void FillPattern() {
    // Since 7 is odd, each full run of 256 cells has every attribute once, and i / 256 shifts the
    // pairing for the next run: code 1 has attribute 7 in cell 1 but 8 in cell 257.
    for (int i = 0; i < 80 * 25; ++i) {
      pc::Cell& cell = pc::VideoCell(i % 80, i / 80);
      cell.ch = static_cast<uint8_t>(i);
      cell.attr = static_cast<uint8_t>(i * 7 + i / 256);
    }
  }
};

TEST_F(PresenterTest, FullDrawShowsEveryGlyphAndColour) {
  for (bool trueColor : {false, true}) {
    SCOPED_TRACE(trueColor);
    FillPattern();
    pc::Presenter presenter;
    presenter.SetTrueColor(trueColor);
    std::string out;
    presenter.Render(out);
    Terminal t(80, 25);
    t.Feed(out);
    ExpectShows(t, 80, 25);
    // ExpectShows takes its glyphs from Cp437Glyph, as a presenter using the same table would, so
    // a few are also checked against literals. Cell (column, row) holds code row * 80 + column,
    // modulo 256.
    EXPECT_EQ(t.Glyph(1, 0), U'☺');
    EXPECT_EQ(t.Glyph(31, 0), U'▼');
    EXPECT_EQ(t.Glyph(47, 1), U'⌂');  // code 127
    EXPECT_EQ(t.Glyph(0xDB - 160, 2), U'█');
  }
}

TEST_F(PresenterTest, ColoursAsSgr) {
  struct Case {
    uint8_t attr;
    bool trueColor;
    const char* expected;
    bool brightBackground = false;  // bit 7 is a bright background, not blink
  };
  const Case cases[] = {
      {0x1E, false, "\x1b[0;93;44m"},
      {0x1E, true, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
      {0x06, true, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
      {0x8C, false, "\x1b[0;5;91;40m"},
      {0x47, false, "\x1b[0;37;41m"},
      {0x9C, false, "\x1b[0;91;104m", true},
      {0x9C, true, "\x1b[0;38;2;255;85;85;48;2;85;85;255m", true},
  };
  for (const Case& c : cases) {
    pc::SetVideoSize(80, 25);
    pc::VideoCell(0, 0) = {'X', c.attr};
    pc::SetBlinkShowsBrightBackground(c.brightBackground);
    pc::Presenter presenter;
    presenter.SetTrueColor(c.trueColor);
    std::string out;
    presenter.Render(out);
    EXPECT_NE(out.find(std::string(c.expected) + "X"), std::string::npos)
        << int(c.attr) << " " << testing::PrintToString(out.substr(0, 60));
  }
  pc::SetBlinkShowsBrightBackground(false);
}

TEST_F(PresenterTest, NothingChangedNothingWritten) {
  FillPattern();
  pc::Presenter presenter;
  std::string out;
  presenter.Render(out);
  out.clear();
  presenter.Render(out);
  EXPECT_EQ(out, "");
}

TEST_F(PresenterTest, OneCellChangeWritesLittle) {
  // 24-bit colour spends up to 38 bytes on a change of both colours.
  struct Case {
    bool trueColor;
    int column, row;
    pc::Cell cell;
    size_t limit;
  };
  const Case cases[] = {
      {false, 40, 12, {'A', 0x07}, 32},  {false, 40, 12, {0xDB, 0x4E}, 32},
      {false, 79, 24, {0xC9, 0x9F}, 32}, {false, 0, 0, {0x01, 0x70}, 32},
      {true, 40, 12, {'A', 0x07}, 32},   {true, 79, 24, {0xC9, 0x9F}, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.trueColor << " " << c.column << "," << c.row);
    for (int i = 0; i < 80 * 25; ++i) pc::VideoCell(i % 80, i / 80) = {'.', 0x07};
    // Away from every changed cell, so the limit has to cover the way there, the colours, the
    // glyph and the way back.
    pc::SetCursorPosition(3, 3);
    pc::Presenter presenter;
    presenter.SetTrueColor(c.trueColor);
    std::string out;
    presenter.Render(out);
    Terminal t(80, 25);
    t.Feed(out);
    pc::VideoCell(c.column, c.row) = c.cell;
    out.clear();
    presenter.Render(out);
    EXPECT_LT(out.size(), c.limit) << testing::PrintToString(out);
    t.Feed(out);
    ExpectShows(t, 80, 25);
  }
}

TEST_F(PresenterTest, RandomEditsStayInStep) {
  // A fixed seed, so a failing round can be run again. Presenter and terminal live through all
  // rounds, so an error in what the presenter believes is shown carries over into later ones.
  std::mt19937 random(7);
  pc::Presenter presenter;
  presenter.SetTrueColor(true);
  Terminal t(80, 25);
  for (int round = 0; round < 200; ++round) {
    const int edits = static_cast<int>(random() % 40);
    for (int e = 0; e < edits; ++e) {
      const int column = static_cast<int>(random() % 80), row = static_cast<int>(random() % 25);
      // Runs of 0 to 5 cells, cut at the right edge; about two in three cells stay grey on black,
      // so that neighbours often share their colours.
      const int run = static_cast<int>(random() % 6);
      for (int k = 0; k < run && column + k < 80; ++k)
        pc::VideoCell(column + k, row) = {static_cast<uint8_t>(random()),
                                          static_cast<uint8_t>(random() % 3 ? 0x07 : random())};
    }
    pc::SetCursorPosition(static_cast<int>(random() % 80), static_cast<int>(random() % 25));
    pc::SetCursorType(random() % 4 ? 0x0607 : 0x2000);
    std::string out;
    presenter.Render(out);
    t.Feed(out);
    ExpectShows(t, 80, 25);
    if (HasFatalFailure()) return;
  }
}

TEST_F(PresenterTest, CursorShapeAndVisibility) {
  pc::Presenter presenter;
  std::string out;
  Terminal t(80, 25);
  pc::SetCursorPosition(10, 5);
  presenter.Render(out);
  t.Feed(out);
  EXPECT_TRUE(t.cursorVisible);
  EXPECT_EQ(t.cursorShape, 3);  // underline
  EXPECT_EQ(t.column, 10);
  EXPECT_EQ(t.row, 5);

  // The high byte is the cursor's first line, the low byte its last. 0x2000 and 0x2607 have the
  // off bit (bit 5 of the first line); the other two start below their end, 20 after 0 and 7 after
  // 6.
  const uint16_t hidden[] = {0x2000, 0x1400, 0x2607, 0x0706};
  for (uint16_t type : hidden) {
    pc::SetCursorType(type);
    out.clear();
    presenter.Render(out);
    t.Feed(out);
    EXPECT_FALSE(t.cursorVisible) << std::hex << type;
  }
  pc::SetCursorType(0x0007);  // a full block
  out.clear();
  presenter.Render(out);
  t.Feed(out);
  EXPECT_TRUE(t.cursorVisible);
  EXPECT_EQ(t.cursorShape, 1);
}

TEST_F(PresenterTest, ModelCutAtSmallerTerminalAndRedrawnAfterResize) {
  FillPattern();
  // Outside the smaller terminal in both directions, whose last column is 59 and last row 19, so
  // the cursor must be hidden there.
  pc::SetCursorPosition(70, 20);
  pc::Presenter presenter;
  presenter.SetTerminalSize(60, 20);
  std::string out;
  presenter.Render(out);
  Terminal small(60, 20);
  small.Feed(out);  // fails if anything lands outside
  EXPECT_FALSE(small.cursorVisible);
  EXPECT_EQ(small.Glyph(59, 19), pc::Cp437Glyph(static_cast<uint8_t>(19 * 80 + 59)));

  presenter.SetTerminalSize(80, 25);
  out.clear();
  presenter.Render(out);
  // A blank terminal knows nothing of the smaller drawing, so this passes only if the new size
  // made Render draw everything.
  Terminal full(80, 25);
  full.Feed(out);
  ExpectShows(full, 80, 25);
}

TEST_F(PresenterTest, ModeChangeRedrawsEverything) {
  pc::Presenter presenter;
  presenter.SetTerminalSize(80, 50);
  std::string out;
  presenter.Render(out);
  for (auto size : {std::pair{80, 50}, std::pair{40, 25}}) {
    pc::SetVideoSize(size.first, size.second);
    pc::VideoCell(size.first - 1, size.second - 1) = {'#', 0x2F};
    out.clear();
    presenter.Render(out);
    Terminal t(80, 50);
    t.Feed(out);
    ExpectShows(t, size.first, size.second);
  }
}

TEST_F(PresenterTest, TitleOnTheTopRowAndTheModelBelowIt) {
  FillPattern();
  pc::SetCursorPosition(5, 24);
  pc::Presenter presenter;
  const std::string title = " attached \xe2\x94\x80 Ctrl-] detaches";  // 27 glyphs
  presenter.SetTitle(title);
  // 26 rows hold the title and the whole model; with 25 the model's last row, where the cursor is,
  // falls off.
  for (int rows : {26, 25}) {
    SCOPED_TRACE(rows);
    presenter.SetTerminalSize(80, rows);
    std::string out;
    presenter.Render(out);
    pc::VideoCell(3, 2) = {'#', 0x4E};  // a change afterwards lands one row lower
    presenter.Render(out);
    // The title, whole on the top row in reverse video; the rest is the model below it.
    const std::string shown = "\x1b[H\x1b[0;7m" + title + std::string(80 - 27, ' ') + "\x1b[0m";
    const size_t at = out.find(shown);
    ASSERT_NE(at, std::string::npos) << out.substr(0, 120);
    // The small terminal fails on SGR 7 (reverse video), so the title is taken out before the
    // replay; the rest must then leave the top row blank.
    out.erase(at, shown.size());
    Terminal t(80, rows);
    t.Feed(out);  // fails if anything lands outside
    ASSERT_FALSE(HasFatalFailure());
    for (int c = 0; c < 80; ++c) ASSERT_EQ(t.Glyph(c, 0), U' ') << c;
    for (int r = 0; r < rows - 1; ++r)
      for (int c = 0; c < 80; ++c) {
        const pc::Cell& cell = pc::VideoCell(c, r);
        ASSERT_EQ(t.Glyph(c, r + 1), pc::Cp437Glyph(cell.ch)) << c << "," << r;
        ASSERT_EQ(t.Attr(c, r + 1), cell.attr) << c << "," << r;
      }
    // The cursor's row is the model's last: below the edge of the smaller terminal.
    EXPECT_EQ(t.cursorVisible, rows == 26);
    if (rows == 26) {
      EXPECT_EQ(t.column, 5);
      EXPECT_EQ(t.row, 25);
    }
  }
}

TEST_F(PresenterTest, BellOncePerRequest) {
  pc::Presenter presenter;
  std::string out;
  presenter.Render(out);
  presenter.Bell();
  out.clear();
  presenter.Render(out);
  // Exactly one byte: the bell brings no drawing or cursor sequence with it.
  EXPECT_EQ(out, "\a");
  out.clear();
  presenter.Render(out);
  EXPECT_EQ(out, "");
}

TEST_F(PresenterTest, LastScreenKeepsItsColours) {
  auto put = [](int column, int row, const std::string& text, uint8_t attr) {
    for (char c : text) pc::VideoCell(column++, row) = {static_cast<uint8_t>(c), attr};
  };
  put(0, 2, "ENVIRONMENT VARIABLE RA NICHT GEFUNDEN!!!", 0x0C);
  put(0, 3, "Runtime error 2: cannot open \\MODEM.RA", 0x07);
  put(10, 5, "  bar  ", 0x1F);     // a bar ending in blanks keeps them: they show blue
  put(20, 5, "\xfe blink", 0x8E);  // then blinking yellow, then blanks that show nothing
  put(40, 5, "    ", 0x0E);
  put(0, 7, "below the cursor", 0x4F);
  // Rows 0 to 6 are asked for; 2 to 5 remain, and their four newlines leave the terminal's cursor
  // on row 4. Model row 5 is thus terminal row 3.
  pc::SetCursorPosition(0, 6);
  for (bool trueColor : {false, true}) {
    SCOPED_TRACE(trueColor);
    pc::Presenter presenter;
    presenter.SetTrueColor(trueColor);
    std::string out;
    presenter.KeepLastScreen(pc::CursorRow(), "\r\n", true, out);
    Terminal t(80, 25);
    t.Feed(out);
    ASSERT_FALSE(HasFatalFailure());
    // Rows 2 to 5: the blank rows before and after are left out, and so is row 7.
    EXPECT_EQ(t.row, 4);
    EXPECT_EQ(t.column, 0);
    EXPECT_EQ(t.Glyph(0, 0), U'E');
    EXPECT_EQ(t.Fg(0, 0), 12);  // light red on the terminal's own background
    EXPECT_EQ(t.Bg(0, 0), -1);
    EXPECT_EQ(t.Glyph(29, 1), U'\\');
    EXPECT_EQ(t.Fg(29, 1), -1);  // light grey is the terminal's own colour
    EXPECT_EQ(t.Glyph(12, 3), U'b');
    EXPECT_EQ(t.Attr(16, 3), 0x1F);
    EXPECT_EQ(t.Glyph(20, 3), U'■');
    EXPECT_EQ(t.Fg(20, 3), 14);
    EXPECT_TRUE(t.Blink(20, 3));
    EXPECT_TRUE(t.ColoursReset());
    // Every row ends in the terminal's own colours, so a scroll fills nothing with colour.
    EXPECT_EQ(out.find("!!!\x1b[0m\r\nRuntime error"), out.find("!!!")) << out;
    // Five letters, four bytes of reset and two of newline make 11: the blanks after "blink",
    // yellow on black, were not written.
    EXPECT_EQ(out.substr(out.size() - 11), "blink\x1b[0m\r\n");
    EXPECT_EQ(out.find("below"), std::string::npos);
  }
}

TEST_F(PresenterTest, BlankLastScreenLeavesNothing) {
  pc::VideoCell(3, 1) = {' ', 0x0C};  // a blank in colour shows nothing either
  pc::VideoCell(5, 9) = {'x', 0x07};  // below the cursor
  pc::SetCursorPosition(0, 4);
  pc::Presenter presenter;
  std::string out;
  for (bool colours : {true, false}) {
    presenter.KeepLastScreen(pc::CursorRow(), "\n", colours, out);
    EXPECT_EQ(out, "");
  }
}

TEST_F(PresenterTest, LastScreenAsPlainText) {
  for (int c = 0; c < 80; ++c) pc::VideoCell(c, 1) = {' ', 0x1F};  // a blue bar: no text
  const std::string box = "\xc9\xcd\xbb";
  for (int c = 0; c < 3; ++c) pc::VideoCell(10 + c, 2) = {static_cast<uint8_t>(box[c]), 0x02};
  pc::VideoCell(0, 3) = {'!', 0x0C};
  pc::Presenter presenter;
  std::string out;
  presenter.KeepLastScreen(24, "\n", false, out);
  // The blue bar is blank without colours and goes like any leading blank row, while the ten
  // blanks before the box stay.
  EXPECT_EQ(out, "          \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n!\n");
}

TEST_F(PresenterTest, ScreenForAChildEndsAtTheCursor) {
  struct Case {
    int cursorRow;
    std::string kept;
  };
  // Row 0 blank, row 1 " ■ Shelling" in white, row 2 blank, row 3 a prompt.
  const std::string shelling = " \xe2\x96\xa0 \x1b[97mShelling\x1b[0m\n";
  // For cursor row 5, rows 1 to 4 are kept: the text, an empty line, the prompt and another empty
  // line, which puts the child on row 5.
  const Case cases[] = {
      {0, ""},                     // nothing above it
      {1, shelling},               // its own row shows something: kept, the child below
      {2, shelling},               // a blank row: the child writes there
      {3, shelling + "\nC>\n"},    // blank rows between stay
      {5, shelling + "\nC>\n\n"},  // and so do blank rows above it
  };
  auto put = [](int column, int row, const std::string& text, uint8_t attr) {
    for (char c : text) pc::VideoCell(column++, row) = {static_cast<uint8_t>(c), attr};
  };
  put(0, 1, " \xfe ", 0x07);
  put(3, 1, "Shelling", 0x0F);
  put(0, 3, "C>", 0x07);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursorRow);
    pc::SetCursorPosition(2, c.cursorRow);
    pc::Presenter presenter;
    std::string out;
    presenter.KeepScreenForChild("\n", out);
    EXPECT_EQ(out, c.kept);
  }
}

}  // namespace
