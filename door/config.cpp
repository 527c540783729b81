#include "door/config.h"

#include <vector>

#include "console/console.h"
#include "door/message_box.h"
#include "door/state.h"
#include "platform/dos/files.h"
#include "platform/dos/upcase.h"
#include "platform/pc/pc.h"
#include "session/startup.h"

namespace door {

// The settings stand before the boards because a lookup takes the first line that contains the key
// anywhere, and "X" would also match a path with BOX in it. The last board is split into two
// literals: C is a hex digit and would be taken into the \xFE escape.
const std::array<std::string_view, 30> kDefaultConfigText = {
    ";/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\",
    ";         \xFE CFG FiLE F\x9AR ZaRN!ADVERTS V0.83\xE1 \xFE",
    ";/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/\\",
    ";",
    ";Hier kommt die X & Y Koordinate und die L\x84nge  f\x81r die obere, linke Ecke",
    ";des Kastens in den die Adverts drinstehen sollen!",
    "X = 57",
    "Y = 4",
    "LAENGE = 18",
    ";",
    ";Definition der Farben...beim foreground geht 0..15 und bei Background",
    ";geht 0..7 .. der Lightbar ist eine Background Farbe ... :)",
    "FOREGROUND = 15",
    "BACKGROUND = 0",
    "LIGHTBAR = 4",
    ";",
    ";Hier kommen die Namen der Boxen hin!",
    ";Direkt danach schreibst Du dann ein # und dann den Namen des Ansis mit",
    ";Pfad OHNE! Extension !!!",
    ";     \xDA\xC4\xC4 Ab hier wird alles angezeigt was Du schreibt",
    ";     \x1F",
    "BBS = \xFE  ../\\KoBALT/\\..@C:\\BOX\\ADS\\KOBALT",
    "BBS = \xFE  SCHACH-LiGA@C:\\box\\ads\\sc-liga",
    "BBS = \xFE   NeBeLHoRN@C:\\BOX\\ADS\\nebel",
    "BBS = \xFESilent Harbour@C:\\BOX\\ADS\\SILH2",
    "BBS = \xFE    Blue Vault@C:\\BOX\\ADS\\vault",
    "BBS = \xFE"
    "Copper Line Hub@C:\\box\\ads\\clh",
    ";",
    ";  ZaRN!ADVERTS - the board advert door of the ZaRN crew, rebuilt for today's BBS",
    ";",
};

namespace {

// Line numbers up to 99 fit the uint8_t used for them. 99 full lines with CR LF take 99 * 102 =
// 10098 bytes, so the byte limit below matters just for files with overlong lines.
constexpr size_t kMaxLines = 99;
constexpr size_t kLineWidth = 100;
constexpr size_t kFieldWidth = 40;

// A configuration file is a few KB. Reading stops after this much even before line 99, so
// that a huge file whose lines never end is not read to its end, again for every lookup.
constexpr size_t kMaxBytesRead = 64 * 1024;

// The first kMaxLines lines of an open text file, each cut to kLineWidth characters (only
// those are kept; the rest of a longer line is read past): CR LF, LF or CR end a line; a 1Ah
// byte ends the text. Reading stops as soon as the lines are complete.
std::vector<std::string> ReadTextLines(dos::Handle handle) {
  std::vector<std::string> lines;
  std::string line;
  // These live across chunks: a CR may be the last byte of one read and its LF the first of the
  // next, and that LF must not add an empty line and shift the numbering.
  bool inLine = false, afterCr = false, ended = false;
  char chunk[512];
  for (size_t bytesRead = 0; !ended && lines.size() < kMaxLines && bytesRead < kMaxBytesRead;) {
    size_t got = 0;
    // A read error ends the text as the end of the file does; the lines gathered so far are still
    // returned.
    if (dos::Read(handle, chunk, sizeof chunk, &got) != dos::kOk || got == 0) break;
    bytesRead += got;
    for (size_t i = 0; i < got && !ended && lines.size() < kMaxLines; ++i) {
      const char c = chunk[i];
      if (c == '\n' && afterCr) {  // the LF of a CR LF
        afterCr = false;
        continue;
      }
      afterCr = c == '\r';
      // Text before this byte on the same line is kept by the push after the loops.
      if (c == '\x1A') {
        ended = true;
      } else if (c == '\r' || c == '\n') {
        lines.push_back(std::move(line));
        // A moved-from string has unspecified content, so it is emptied before the next line.
        line.clear();
        inLine = false;
      } else {
        inLine = true;
        if (line.size() < kLineWidth) line += c;
      }
    }
  }
  // Keeps a last line that has no line end; after a final line end inLine is false and no empty
  // line is added.
  if (inLine && lines.size() < kMaxLines) lines.push_back(std::move(line));
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fallback is for text that is not a number. Numbers out of range keep their low 8 bits: 300
// gives 44 and -1 gives 255.
uint8_t NumberOr(std::string_view value, uint8_t fallback) {
  int32_t n = 0;
  if (!ParseNumber(value, &n)) return fallback;
  return static_cast<uint8_t>(static_cast<uint32_t>(n) & 0xFF);
}

}  // namespace

// Writes *number on success only.
bool ParseNumber(std::string_view value, int32_t* number) {
  size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i >= value.size()) return false;
  // 64 bits wide, so the range checks below can look at a value that has already passed 32 bits.
  int64_t n = 0;
  if (value[i] == '$') {
    ++i;
    if (i >= value.size() || value.size() - i > 8) return false;  // a 32-bit number
    for (; i < value.size(); ++i) {
      int d = HexDigit(value[i]);
      if (d < 0) return false;
      n = n * 16 + d;
    }
    // Eight hex digits may set the sign bit: $FFFFFFFF is -1.
    n = static_cast<int32_t>(static_cast<uint32_t>(n));
  } else {
    for (; i < value.size(); ++i) {
      if (value[i] < '0' || value[i] > '9') return false;
      n = n * 10 + (value[i] - '0');
      // Lets 2147483648 through, which is valid with a minus sign; the check after the loop
      // refuses it without one.
      if (n > 2147483648LL) return false;  // beyond a 32-bit integer
    }
    if (!negative && n > 2147483647LL) return false;
  }
  *number = static_cast<int32_t>(negative ? -n : n);
  return true;
}

std::string GetConfigValue(std::string_view key, std::string_view fileName, uint8_t startLine,
                           uint8_t* foundLine) {
  *foundLine = 0;
  dos::Handle handle;
  // A FIFO or a device in the file's place cannot be opened as the file.
  if (dos::OpenRegularFile(fileName, &handle) != dos::kOk) return "IOFAILURE";
  const std::vector<std::string> lines = ReadTextLines(handle);
  dos::Close(handle);
  const std::string wanted = dos::UpperCase(key);
  for (size_t number = std::max<size_t>(startLine, 1); number <= lines.size(); ++number) {
    std::string_view line = lines[number - 1];
    if (!line.empty() && line[0] == ';') continue;
    // The key may stand anywhere, even inside a word or a value: "X" matches "BBS = Xanadu@X". The
    // first such line decides, and without "=" or a value it gives an empty result with its line
    // number set.
    if (dos::UpperCase(line).find(wanted) == std::string::npos) continue;
    *foundLine = static_cast<uint8_t>(number);
    size_t equals = line.rfind('=');
    if (equals == std::string_view::npos) return {};
    size_t start = line.find_first_not_of(' ', equals + 1);
    if (start == std::string_view::npos) return {};
    return std::string(line.substr(start));
  }
  // *foundLine is still 0 here, which tells "not found" from "found but empty".
  return {};
}

std::string ExtractName(std::string_view value) {
  size_t start = value.find('\xFE');
  start = start == std::string_view::npos ? 0 : start + 1;
  // Searched from the marker on, so an "@" before it does not end the name.
  size_t at = value.find('@', start);
  return std::string(value.substr(start, at == std::string_view::npos ? at : at - start));
}

std::string ExtractPath(std::string_view value) {
  // The first "@" of the whole value, marker or not. Without one, the value serves as both name
  // and path.
  size_t at = value.find('@');
  return std::string(at == std::string_view::npos ? value : value.substr(at + 1));
}

std::string ConfigFileName() {
  return session::ProgramDir() + "zarn!ad.CFG";
}

void CreateDefaultConfig() {
  console::GotoXY(10, 8);
  MessageBox(70, 12, true, true, false, "CANT FIND ADVERT.CFG...CREATING NEW!", 2, 0, 8);
  console::Delay(20);
  std::string text;
  for (std::string_view line : kDefaultConfigText) {
    text += line;
    text += "\r\n";
  }
  // Doors started at the same moment may all find the file missing: each of them reads no
  // file or a whole one, never one half written.
  const int error = dos::CreateWhole(ConfigFileName(), text);
  if (error != dos::kOk) {
    console::SetTextColor(12);
    console::WriteLine("UNABLE TO CREATE ZARN!AD.CFG !!!");
    pc::Terminate(error);
  }
}

void LoadConfig() {
  const std::string fileName = ConfigFileName();
  uint8_t found = 0;
  std::string value = GetConfigValue("X", fileName, 1, &found);
  if (value == "IOFAILURE") {
    CreateDefaultConfig();
    value = GetConfigValue("X", fileName, 1, &found);
  }
  DoorConfig& c = state.doorConfig;
  c.boxX = NumberOr(value, 60);
  c.boxY = NumberOr(GetConfigValue("Y", fileName, 1, &found), 1);
  c.barLength = NumberOr(GetConfigValue("LAENGE", fileName, 1, &found), 21);
  c.foreground = NumberOr(GetConfigValue("FOREGROUND", fileName, 1, &found), 15);
  c.background = NumberOr(GetConfigValue("BACKGROUND", fileName, 1, &found), 0);
  c.lightbar = NumberOr(GetConfigValue("LIGHTBAR", fileName, 1, &found), 3);
  c.entryCount = 0;
  uint8_t line = 0;
  do {
    ++line;
    value = GetConfigValue("BBS", fileName, line, &found);
    line = found;
    if (value != "IOFAILURE" && !value.empty()) {
      AdvertEntry& e = c.entries[c.entryCount++];
      e.displayName = ExtractName(value).substr(0, kFieldWidth);
      e.advertPath = ExtractPath(value).substr(0, kFieldWidth);
    }
  } while (line != 0 && c.entryCount < kMaxEntries);
}

}  // namespace door
