// The split-screen chat on any keys: the caller's bytes, with the sysop's keys between them.
// With bit 7 of the input's last byte clear, every byte is the caller's except that 0xFE
// makes the next byte a local key (0xFE 0 s: the extended key with scan code s). With it
// set, each byte is one key of a small set of typing keys (bit 7: whose), and afterwards the
// caller's screen, rendered by libvterm from the bytes it got, must show what the sysop's
// local screen shows.
// seeds: fuzz/seeds/chat corpus/ansi
// options: -max_len=2048
// dict: fuzz/ansi.dict
#include "session/chat.h"

#include <vterm.h>

#include "console/console.h"
#include "fuzz/support.h"
#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/state.h"

namespace {

using session::ChatKey;

struct Key {
  bool local;
  uint8_t ascii, scan;
};

// The typing keys of the screen check: the printable ASCII characters, CP437 glyphs, the
// chat's control keys, the caller's 0, and more spaces (where long lines wrap).
Key TypingKey(uint8_t b) {
  static constexpr uint8_t kOthers[] = {8, 13, 18, 23, 25, 0, 0xB0, 0xDB, 0xFE, 0x81};
  const bool local = b & 0x80;
  const uint8_t k = b & 0x7F;
  uint8_t ascii = ' ';
  if (k < 95) {
    ascii = static_cast<uint8_t>(' ' + k);
  } else if (k - 95 < static_cast<int>(sizeof kOthers)) {
    ascii = kOthers[k - 95];
  }
  if (local && ascii == 0) ascii = ' ';  // a local 0 starts an extended key
  return {local, ascii, 0};
}

uint8_t AnsiColour(uint8_t pc) {
  static constexpr uint8_t kAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<uint8_t>(kAnsi[pc & 7] + (pc & 8));
}

int ColourIndex(const VTermColor& c, int fallback) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c)) return 7;
  if (VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return fallback;
}

// The caller's screen from its bytes (code page 437 glyphs; controls act) against the local
// screen: every cell of the chat's rows, the colours of the typed text, and the cursor. The
// header rows' texts differ by design once each side has redrawn (the caller's redraw draws
// them without the marks), so only their colours are compared.
void CheckScreensAlike(const std::string& sent) {
  std::string utf8;
  for (unsigned char b : sent) {
    if (b < 0x20 || b == 0x7F) {
      utf8 += static_cast<char>(b);
    } else {
      pc::AppendCp437Utf8(utf8, b);
    }
  }
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermState* state = vterm_obtain_state(vt);
  vterm_state_set_bold_highbright(state, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, utf8.data(), utf8.size());
  bool alike = true;
  for (int row = 0; row < 23; ++row) {
    for (int column = 0; column < 80; ++column) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      const pc::Cell& local = pc::VideoCell(column, row);
      const char32_t remote = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      const char32_t shown = local.ch == 0 ? U' ' : pc::Cp437Glyph(local.ch);
      int fg = ColourIndex(cell.fg, 7), bg = ColourIndex(cell.bg, 0);
      if (cell.attrs.reverse) std::swap(fg, bg);
      const bool header = row == 0 || row == 11;
      const bool sameText = header || remote == shown;
      const bool sameBg = bg == AnsiColour((local.attr >> 4) & 7);
      const bool sameFg = header || shown == U' ' || fg == AnsiColour(local.attr & 15);
      if (!(sameText && sameBg && sameFg)) {
        std::fprintf(stderr, "row %d column %d: local %02x in %02x, caller U+%04x in %x/%x\n",
                     row + 1, column + 1, local.ch, local.attr, static_cast<unsigned>(remote), fg,
                     bg);
        alike = false;
      }
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(state, &cursor);
  // After the 80th column a terminal's cursor waits there for the next character, while the
  // local console's has moved to the next row at once: the same place for what follows.
  const bool pendingWrap =
      cursor.col == 79 && pc::CursorColumn() == 0 && pc::CursorRow() == cursor.row + 1;
  if (!pendingWrap && (cursor.col != pc::CursorColumn() || cursor.row != pc::CursorRow())) {
    std::fprintf(stderr, "cursor: local %d,%d, caller %d,%d\n", pc::CursorColumn() + 1,
                 pc::CursorRow() + 1, cursor.col + 1, cursor.row + 1);
    alike = false;
  }
  vterm_free(vt);
  FUZZ_CHECK(alike);
}

void CheckRows() {
  FUZZ_CHECK(session::state.sysopRow >= 2 && session::state.sysopRow <= 11);
  FUZZ_CHECK(session::state.callerRow >= 13 && session::state.callerRow <= 22);
  for (const auto* lines : {&session::state.sysopLines, &session::state.callerLines})
    for (const std::string& line : *lines) FUZZ_CHECK(line.size() <= session::kChatLineLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool screenCheck = data[size - 1] & 0x80;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size - 1);

  fuzz::FreshDoor();
  fossil::MemoryLine& line = fuzz::CallerOnLine();
  session::state.sessionInfo.userName = "Fuzz Caller";
  session::BeginChat();

  // One key at a time, each handed to one ChatKey, as they would come from two people.
  bool goesOn = true;
  const int code = fuzz::ExitCodeOf([&] {
    for (size_t i = 0; i < bytes.size() && goesOn; ++i) {
      Key key{false, static_cast<uint8_t>(bytes[i]), 0};
      if (screenCheck) {
        key = TypingKey(key.ascii);
      } else if (key.ascii == 0xFE && i + 1 < bytes.size()) {
        key = {true, static_cast<uint8_t>(bytes[++i]), 0};
        if (key.ascii == 0 && i + 1 < bytes.size()) key.scan = static_cast<uint8_t>(bytes[++i]);
      }
      if (key.local) {
        pc::PushKey(key.ascii, key.scan);
      } else {
        line.incoming.push_back(static_cast<char>(key.ascii));
      }
      goesOn = ChatKey();
      CheckRows();
    }
    if (screenCheck) CheckScreensAlike(line.sent);
    // The caller hangs up.
    fuzz::HangUpWhenDrained();
    if (goesOn) ChatKey();
  });
  FUZZ_CHECK(code == 5 || (code == -1 && !goesOn));
  if (!goesOn) session::EndChat();
  return 0;
}
