#include "session/chat.h"

#include "attach/door_status.h"
#include "console/console.h"
#include "session/input.h"
#include "session/output.h"
#include "session/shell.h"
#include "session/startup.h"
#include "session/state.h"
#include "session/sysop_keys.h"

namespace session {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCtrlR = 18;
constexpr uint8_t kCtrlW = 23;
constexpr uint8_t kCtrlY = 25;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kNoKey = 255;

constexpr uint8_t kHeaderRow = 12;
constexpr uint8_t kHelpRow = 23;
constexpr size_t kRowsKept = 5;  // a full half keeps its last five lines

constexpr char kHelpText[] = "Press Ctrl + R to re-draw screen and Ctrl + W to clear your screen";

// The rules that differ between the halves.
struct Half {
  std::array<std::string, kChatRows>& lines;
  uint8_t& row;  // the current row
  uint8_t first, last;
  uint8_t colour;
};

Half HalfOf(ChatSide side) {
  if (side == ChatSide::kSysop) return {state.sysopLines, state.sysopRow, 2, 11, 14};
  return {state.callerLines, state.callerRow, 13, 22, 3};
}

std::string& LineAt(const Half& h, uint8_t row) {
  return h.lines[row - h.first];
}

uint8_t Column(size_t length) {
  return static_cast<uint8_t>(length + 1);
}

// Codes 28-254 are shown as typed, control glyphs and 127 included (the local screen shows
// every byte as its glyph); 255 is no key.
bool Printable(uint8_t k) {
  return k > kEsc && k != kNoKey;
}

// ESC [2J homes the cursor on ANSI.SYS-style terminals but not on xterm-like ones, and the
// chat draws its rows from the top: the cursor is sent home as well.
void ClearBothScreens() {
  DoorClearScreen();
  DoorGotoXY(1, 1);
}

// A stored line and a line break. A full line has already taken the local cursor to the
// next row (the console wraps at once, a terminal with the next character only), so its
// line break goes to the caller alone.
void SendChatLine(const std::string& line) {
  SendString(line);
  if (line.size() >= kChatLineLength) {
    SendCallerOnly("\r\n");
  } else {
    SendString("\r\n");
  }
}

void WriteLocalLine(const std::string& line) {
  console::Write(line);
  if (line.size() < kChatLineLength) console::Write("\r\n");
}

void NextLine(ChatSide side) {
  Half h = HalfOf(side);
  if (h.row == h.last) {
    ChatScrollArea(side);
  } else {
    ++h.row;
  }
}

void Backspace(const Half& h) {
  std::string& line = LineAt(h, h.row);
  if (!line.empty()) {
    line.pop_back();
    SendString("\b \b");
    return;
  }
  if (h.row == h.first) return;
  --h.row;
  std::string& above = LineAt(h, h.row);
  if (above.size() == kChatLineLength) {
    // Column 80: a space there would move the cursor on, so it is put back.
    above.pop_back();
    DoorGotoXY(kChatLineLength, h.row);
    SendString(" ");
    DoorGotoXY(kChatLineLength, h.row);
  } else {
    DoorGotoXY(Column(above.size()), h.row);
    if (!above.empty()) above.pop_back();
    SendString("\b \b");
  }
}

// Where the chat's frame is drawn: on both screens through the door's calls, or on the
// console alone. helpBackground sets the help line's blue after its yellow.
struct Pen {
  void (*foreground)(uint8_t);
  void (*background)(uint8_t);
  void (*clearEol)();
  void (*gotoXY)(uint8_t x, uint8_t y);
  void (*write)(std::string_view);
  void (*helpBackground)(uint8_t);
};

constexpr Pen kBothScreens{DoorForeground, DoorBackground, DoorClearEol,
                           DoorGotoXY,     SendString,     DoorBackground};
// The caller's redraw (Ctrl-R) sends no background before the help text: the caller's stays
// blue, and the console's, which DoorForeground sets black with the whole attribute, is set
// blue again on the console alone, so that both screens show the same help line.
constexpr Pen kCallersRedraw{DoorForeground, DoorBackground, DoorClearEol,
                             DoorGotoXY,     SendString,     console::SetTextBackground};
constexpr Pen kConsoleAlone{
    console::SetTextColor,
    console::SetTextBackground,
    console::ClearToEol,
    [](uint8_t x, uint8_t y) { console::GotoXY(x, y); },
    [](std::string_view text) { console::Write(text); },
    console::SetTextBackground,
};

enum class Titles { kMarked, kPlain };  // " \xFESYSOP\xFE" and " \xFEname\xFE", or " " and " name"

// The frame: the sysop's title bar (row 1), the caller's (kHeaderRow) and the help line,
// white and yellow on blue. It leaves black as the background and the cursor at the
// sysop's first row.
void DrawFrame(const Pen& pen, Titles titles) {
  const bool marked = titles == Titles::kMarked;
  const std::string mark = marked ? "\xFE" : "";
  pen.foreground(15);
  pen.background(1);
  pen.clearEol();
  pen.write(marked ? " \xFESYSOP\xFE" : " ");
  pen.gotoXY(1, kHeaderRow);
  pen.clearEol();
  pen.write(" " + mark + state.sessionInfo.userName + mark);
  pen.gotoXY(1, kHelpRow);
  pen.clearEol();
  pen.foreground(14);
  pen.helpBackground(1);
  pen.write(kHelpText);
  pen.background(0);
  pen.gotoXY(1, HalfOf(ChatSide::kSysop).first);
}

void Type(ChatSide side, uint8_t k) {
  Half h = HalfOf(side);
  std::string& line = LineAt(h, h.row);
  line.push_back(static_cast<char>(k));
  SendChar(k);
  if (line.size() < kChatLineLength) return;
  const uint8_t lastChar = static_cast<uint8_t>(line.back());
  NextLine(side);
  if (lastChar > ' ') ChatWrapWord(side);
}

}  // namespace

void BeginChat() {
  console::ShowCursor();
  DoorForeground(14);
  DoorBackground(0);
  SendLine("");
  SendLine("");
  SendLine("SysOp entering chat mode...");

  DoorBackground(0);
  ClearBothScreens();
  DrawFrame(kBothScreens, Titles::kMarked);

  state.sysopLines = {};
  state.callerLines = {};
  state.sysopRow = HalfOf(ChatSide::kSysop).first;
  state.callerRow = HalfOf(ChatSide::kCaller).first;
  state.SysopKeysEnabled = false;  // the chat takes its own extended keys
}

bool ChatKey() {
  WaitForKey();
  uint8_t k = TakeKey();
  const ChatSide side = state.lastKeyLocal ? ChatSide::kSysop : ChatSide::kCaller;
  if (side == ChatSide::kSysop && k == 0) {
    k = console::ReadKey();  // the scan code
    if (k == kScanAltH) {
      HangUp();
    } else if (k == kScanAltJ) {
      SysopShell();
      ChatRedraw(true);  // the shell left the local screen to the status line
    }
    return k != kEsc;  // Alt-] has the scan code of ESC and ends the chat as well
  }

  Half h = HalfOf(side);
  if (state.curFg != h.colour) DoorForeground(h.colour);
  const uint8_t column = Column(LineAt(h, h.row).size());
  if (console::WhereX() != column || console::WhereY() != h.row) DoorGotoXY(column, h.row);

  // Both halves take each code the same way (apart from Ctrl-R's reach and ESC), and no
  // code is taken twice, so one chain serves both.
  if (k == kBackspace) {
    Backspace(h);
  } else if (k == 0) {
    // The caller's 0: no key.
  } else if (Printable(k)) {
    Type(side, k);
  } else if (k == kCtrlW) {
    ChatClearArea(side);
  } else if (k == kCtrlR) {
    ChatRedraw(side == ChatSide::kSysop);
  } else if (k == kCtrlY) {
    LineAt(h, h.row).clear();
    DoorGotoXY(1, h.row);
    DoorClearEol();
  } else if (k == kEnter) {
    NextLine(side);
    DoorGotoXY(1, h.row);
  }
  return !(k == kEsc && side == ChatSide::kSysop);  // only the sysop ends the chat
}

void EndChat() {
  DoorBackground(0);
  ClearBothScreens();
  DoorForeground(14);
  SendLine("One moment...");
  SendLine("");
}

void SysopChat() {
  const attach::status::PlaceScope chatting(attach::status::Place::kChat);
  BeginChat();
  while (ChatKey()) {
  }
  EndChat();
}

void ChatScrollArea(ChatSide side) {
  Half h = HalfOf(side);
  for (size_t i = 0; i < kChatRows; ++i)
    h.lines[i] = i < kRowsKept ? h.lines[i + kChatRows - kRowsKept] : std::string();
  for (uint8_t row = h.last; row >= h.first; --row) {
    DoorGotoXY(1, row);
    DoorClearEol();
    if (row < h.first + kRowsKept) SendChatLine(LineAt(h, row));
  }
  h.row = static_cast<uint8_t>(h.first + kRowsKept);
}

void ChatWrapWord(ChatSide side) {
  Half h = HalfOf(side);
  if (h.row == h.first) return;
  const uint8_t fullRow = static_cast<uint8_t>(h.row - 1);
  std::string& full = LineAt(h, fullRow);
  size_t i = full.size();  // 1-based column of the last space
  while (i > 1 && full[i - 1] != ' ') --i;
  if (i <= 1) return;
  std::string& current = LineAt(h, h.row);
  current = full.substr(i);
  const size_t blanks = full.size() - i + 1;
  full.resize(i - 1);
  DoorGotoXY(static_cast<uint8_t>(i), fullRow);
  SendString(std::string(blanks, ' '));
  DoorGotoXY(1, h.row);
  SendString(current);
}

void ChatClearArea(ChatSide side) {
  Half h = HalfOf(side);
  h.lines = {};
  for (uint8_t row = h.last; row >= h.first; --row) {
    DoorGotoXY(1, row);
    DoorClearEol();
  }
  h.row = h.first;
}

void ChatRedraw(bool localOnly) {
  const Half sysop = HalfOf(ChatSide::kSysop);
  const Half caller = HalfOf(ChatSide::kCaller);
  if (localOnly) {
    // The console alone: the caller's screen is not touched.
    console::ClearScreen();
    DrawFrame(kConsoleAlone, Titles::kMarked);
    console::SetTextColor(sysop.colour);
    for (uint8_t row = sysop.first; row <= sysop.row; ++row) WriteLocalLine(LineAt(sysop, row));
    console::SetTextColor(caller.colour);
    console::GotoXY(1, caller.first);
    for (uint8_t row = caller.first; row <= caller.row; ++row) WriteLocalLine(LineAt(caller, row));
  } else {
    // Both screens, with plain headers.
    ClearBothScreens();
    DrawFrame(kCallersRedraw, Titles::kPlain);
    DoorForeground(sysop.colour);
    DoorGotoXY(1, sysop.first);
    for (uint8_t row = sysop.first; row <= sysop.row; ++row) SendChatLine(LineAt(sysop, row));
    DoorForeground(caller.colour);
    DoorGotoXY(1, caller.first);
    for (uint8_t row = caller.first; row <= caller.row; ++row) SendChatLine(LineAt(caller, row));
  }
  const Half& h = localOnly ? sysop : caller;
  DoorGotoXY(Column(LineAt(h, h.row).size()), h.row);
  DoorForeground(14);
  DoorBackground(0);  // typing goes on on black, on both screens alike
}

}  // namespace session
