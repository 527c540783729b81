// The intro's plain-text log: console output copied to standard output as plain lines in
// UTF-8 when standard output is not a terminal.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/pc/cp437.h"
#include "platform/pc/local.h"
#include "platform/pc/pc.h"
#include "platform/pc/posix.h"

namespace pc {
namespace {

bool plainText = false;
bool plainMidLine = false;  // a partial line went out without its newline
std::string& PlainLine() {
  static auto* line = new std::string;
  return *line;
}

}  // namespace

namespace local {

bool PlainTextActive() {
  return plainText;
}

void PlainTextByte(uint8_t ch) {
  std::string& line = PlainLine();
  switch (ch) {
    case '\n':
      line += '\n';
      FlushPlainText();
      plainMidLine = false;
      break;
    case '\r':
    case 7:
      break;
    case '\b':
      // Takes back the last glyph of the line not yet written out.
      while (!line.empty() && (static_cast<uint8_t>(line.back()) & 0xC0) == 0x80) line.pop_back();
      if (!line.empty()) line.pop_back();
      break;
    default:
      AppendCp437Utf8(line, ch);
  }
}

void FlushPlainText() {
  std::string& line = PlainLine();
  if (line.empty()) return;
  WriteAll(1, line.data(), line.size(), WhenFull::kWait);
  plainMidLine = line.back() != '\n';
  line.clear();
}

void EndPlainText() {
  FlushPlainText();
  if (plainMidLine) WriteAll(1, "\n", 1, WhenFull::kWait);
  plainMidLine = false;
}

}  // namespace local

void UsePlainTextWhenNotTerminal() {
  plainText = !isatty(1);
}

void CopyConsoleOutput(uint8_t ch) {
  if (plainText) local::PlainTextByte(ch);
}

}  // namespace pc
