// consolepattern: shows every CP437 glyph in known colours on the local screen and reads
// keys, for the console's end-to-end tests.
//
//   consolepattern [--keys FILE] [--ready FILE] [--plain]
//
// Rows 2-5 hold the codes 0-255, 64 a row from column 9, code i in colour i % 16 on
// background (i / 16) % 8, blink for the codes 128-143. The cursor is hidden. Every key read is
// appended to the --keys file as its code, one a line. Keys: q returns from main, t ends
// through pc::Terminate(3), e through exit(4). --ready names a file that gets the process
// id once the screen is drawn. --plain writes two lines through the plain-text path and ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "platform/fossil/fossil.h"
#include "platform/pc/pc.h"

namespace {

void DrawPattern() {
  console::SetTextAttr(0x1F);
  console::ClearScreen();
  console::Write(" CP437 pattern");
  for (int i = 0; i < 256; ++i) {
    pc::Cell& cell = pc::VideoCell(8 + i % 64, 1 + i / 64);
    cell.ch = static_cast<uint8_t>(i);
    cell.attr =
        static_cast<uint8_t>((i % 16) | ((i / 16) % 8) << 4 | (i >= 128 && i < 144 ? 0x80 : 0));
  }
  console::SetTextAttr(0x07);
  console::GotoXY(1, 8);
  console::Write("keys:");
  pc::SetCursorType(0x2000);
}

void Append(const char* path, const std::string& line) {
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* keysPath = nullptr;
  const char* readyPath = nullptr;
  bool plain = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
      keysPath = argv[++i];
    } else if (std::strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
      readyPath = argv[++i];
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      plain = true;
    } else {
      std::fprintf(stderr, "usage: consolepattern [--keys FILE] [--ready FILE] [--plain]\n");
      return 2;
    }
  }

  fossil::TellCallersLines();  // no line of its own, but it keeps off the door's as the door does
  console::InitConsole();
  if (plain) {
    pc::UsePlainTextWhenNotTerminal();
    console::Write("Adlib-card...");
    console::Delay(10);
    console::WriteLine("found!");
    console::Write("\x01\x1f\x7f\xdb\xc9 done");
    return 0;
  }

  DrawPattern();
  console::Delay(1);  // drawn before anyone is told
  Append(readyPath, std::to_string(getpid()) + "\n");
  int x = 7;
  for (;;) {
    const uint8_t key = console::ReadKey();
    Append(keysPath, std::to_string(key) + "\n");
    const std::string shown = std::to_string(key) + " ";
    if (x + static_cast<int>(shown.size()) > 80) x = 7;
    console::GotoXY(x, 8);
    console::Write(shown);
    x += static_cast<int>(shown.size());
    if (key == 'q') return 0;
    if (key == 't') pc::Terminate(3);
    if (key == 'e') std::exit(4);
  }
}
