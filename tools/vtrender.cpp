// vtrender: shows what a caller's ANSI terminal makes of the door's byte stream. Reads the
// bytes the caller received (code page 437) from a file or standard input, decodes the
// printable bytes to Unicode (control bytes stay controls) and feeds them to libvterm.
// Prints the screen, one line per row, as UTF-8 (full width, blanks as spaces), and with
// --attrs a second block with two hex digits per cell: foreground and background colour as
// ANSI numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white; bold
// dark colours count as bright, 8-15, as on an ANSI-BBS terminal). The last line is
// "cursor COLUMN ROW" (1-based).
//
//   vtrender [--rows N] [--cols N] [--attrs] [FILE]
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/pc/cp437.h"

namespace {

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int ColourIndex(const VTermColor& c, int fallback) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c)) return 7;
  if (VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 25, cols = 80;
  bool attrs = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) {
      rows = std::atoi(argv[++i]);
    } else if (a == "--cols" && i + 1 < argc) {
      cols = std::atoi(argv[++i]);
    } else if (a == "--attrs") {
      attrs = true;
    } else if (!a.empty() && a[0] != '-') {
      file = argv[i];
    } else {
      std::fprintf(stderr, "usage: vtrender [--rows N] [--cols N] [--attrs] [FILE]\n");
      return 2;
    }
  }
  if (rows < 1 || rows > 200 || cols < 1 || cols > 400) {
    std::fprintf(stderr, "vtrender: bad screen size\n");
    return 2;
  }
  std::string bytes;
  if (file) {
    FILE* f = std::fopen(file, "rb");
    if (!f) {
      std::perror(file);
      return 1;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  } else {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }

  std::string utf8;
  for (unsigned char b : bytes) {
    if (b < 0x20 || b == 0x7F) {
      utf8 += static_cast<char>(b);  // controls act as controls on the caller's terminal
    } else {
      AppendUtf8(utf8, pc::Cp437Glyph(b));
    }
  }

  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermState* state = vterm_obtain_state(vt);
  vterm_state_set_bold_highbright(state, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, utf8.data(), utf8.size());

  std::string text, colours;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell;
      VTermPos pos{r, c};
      vterm_screen_get_cell(screen, pos, &cell);
      uint32_t ch = cell.chars[0];
      AppendUtf8(text, ch == 0 ? ' ' : ch);
      if (attrs) {
        int fg = ColourIndex(cell.fg, 7);
        int bg = ColourIndex(cell.bg, 0);
        if (cell.attrs.reverse) std::swap(fg, bg);
        char pair[4];
        std::snprintf(pair, sizeof pair, "%x%x", fg & 15, bg & 15);
        colours += pair;
      }
    }
    text += '\n';
    if (attrs) colours += '\n';
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(state, &cursor);
  std::cout << text << colours << "cursor " << cursor.col + 1 << ' ' << cursor.row + 1 << '\n';
  vterm_free(vt);
  return 0;
}
