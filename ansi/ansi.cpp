#include "ansi/ansi.h"

#include <algorithm>

#include "console/console.h"

namespace ansi {
namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;

// ANSI colour number to PC colour number.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// TAB moves only from columns up to this one; the last stop is 73.
constexpr int kLastTabColumn = 70;

bool IsDigit(uint8_t b) {
  return b >= '0' && b <= '9';
}

// Plain bytes that the console writes as they are: everything but ESC and the three
// controls the driver treats itself.
bool PassesStraight(uint8_t b) {
  return b != kEsc && b != kBell && b != kBackspace && b != kTab;
}

uint8_t SwapNibbles(uint8_t a) {
  return static_cast<uint8_t>((a << 4) | (a >> 4));
}

class ConsoleCalls final : public Screen {
 public:
  void Write(std::string_view bytes) override { console::Write(bytes); }
  int WhereX() override { return console::WhereX(); }
  int WhereY() override { return console::WhereY(); }
  int WindowWidth() override { return console::WindowWidth(); }
  int WindowHeight() override { return console::WindowHeight(); }
  void GotoXY(int x, int y) override { console::GotoXY(x, y); }
  uint8_t TextAttr() override { return console::TextAttr(); }
  void SetTextAttr(uint8_t attr) override { console::SetTextAttr(attr); }
  void ClearScreen() override { console::ClearScreen(); }
  void ClearToEol() override { console::ClearToEol(); }
  void InsertLine() override { console::InsertLine(); }
  void DeleteLine() override { console::DeleteLine(); }
  void SetTextMode(uint16_t mode) override { console::SetTextMode(mode); }
  void Sound(unsigned hz) override { console::Sound(hz); }
  void NoSound() override { console::NoSound(); }
  void Delay(unsigned ms) override { console::Delay(ms); }
};

AnsiDriver ansiDriver;

}  // namespace

Screen& ConsoleScreen() {
  static ConsoleCalls screen;
  return screen;
}

void AnsiDriver::Write(std::string_view bytes, Screen& screen) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (ansiState_ == AnsiState::kPlain) {
      // Runs of ordinary text go to the console in one call.
      size_t end = i;
      while (end < bytes.size() && PassesStraight(static_cast<uint8_t>(bytes[end]))) ++end;
      if (end > i) {
        screen.Write(bytes.substr(i, end - i));
        i = end;
        continue;
      }
    }
    Byte(static_cast<uint8_t>(bytes[i++]), screen);
  }
}

void AnsiDriver::Byte(uint8_t b, Screen& screen) {
  if (b == kEsc) {  // abandons whatever was unfinished
    ansiState_ = AnsiState::kEscape;
    return;
  }
  switch (ansiState_) {
    case AnsiState::kPlain:
      Emit(b, screen);
      return;
    case AnsiState::kEscape:
      if (b == '[') {
        paramCount_ = 1;
        params_.fill(0);
        ansiState_ = AnsiState::kBracket;
      } else {
        ansiState_ = AnsiState::kPlain;  // the ESC is dropped
        Emit(b, screen);
      }
      return;
    case AnsiState::kBracket:
    case AnsiState::kParams:
      if (ansiState_ == AnsiState::kBracket && (b == '=' || b == '?')) {
        ansiState_ = AnsiState::kParams;
      } else if (IsDigit(b)) {
        params_[paramCount_ - 1] = static_cast<uint16_t>(b - '0');
        ansiState_ = AnsiState::kNumber;
      } else if (b == ';') {
        NextParam();
      } else if (b == '"' || b == '\'') {
        quoteChar_ = b;
        ansiState_ = AnsiState::kQuoted;
      } else {
        Dispatch(b, screen);
      }
      return;
    case AnsiState::kNumber:
      if (IsDigit(b)) {
        uint16_t& p = params_[paramCount_ - 1];
        p = static_cast<uint16_t>(p * 10 + (b - '0'));
      } else if (b == ';') {
        NextParam();
      } else {
        Dispatch(b, screen);
      }
      return;
    case AnsiState::kQuoted:
      if (b == quoteChar_) ansiState_ = AnsiState::kParams;
      return;
  }
}

// The count stops at ten: later parameters overwrite the tenth.
void AnsiDriver::NextParam() {
  if (paramCount_ < params_.size()) ++paramCount_;
  ansiState_ = AnsiState::kParams;
}

void AnsiDriver::Emit(uint8_t b, Screen& screen) {
  if (b <= 32) {
    ControlChar(b, screen);
  } else {
    screen.Write(std::string_view(reinterpret_cast<const char*>(&b), 1));
  }
}

void AnsiDriver::ControlChar(uint8_t ch, Screen& screen) {
  switch (ch) {
    case kBell:
      screen.NoSound();
      screen.Sound(500);
      screen.Delay(50);
      screen.NoSound();
      screen.Delay(50);
      return;
    case kBackspace:
      if (screen.WhereX() > 1) screen.Write("\b \b");
      return;
    case kTab: {
      int x = screen.WhereX();
      if (x > kLastTabColumn) return;
      // In a window too narrow for the stop the cursor ends at the last column.
      const int stop = std::min(x + 8 - (x - 1) % 8, screen.WindowWidth());
      screen.GotoXY(stop, screen.WhereY());
      return;
    }
    default:
      screen.Write(std::string_view(reinterpret_cast<const char*>(&ch), 1));
  }
}

void AnsiDriver::Dispatch(uint8_t final, Screen& screen) {
  ansiState_ = AnsiState::kPlain;
  const uint16_t n = params_[0];
  const int atLeastOne = n == 0 ? 1 : n;
  const int x = screen.WhereX(), y = screen.WhereY();
  switch (final) {
    case 'm':
      SetAttributes(screen);
      return;
    case 'A':
      screen.GotoXY(x, y - atLeastOne < 1 ? screen.WindowHeight() : y - atLeastOne);
      return;
    case 'B':
      screen.GotoXY(x, y + atLeastOne > screen.WindowHeight() ? 1 : y + atLeastOne);
      return;
    case 'C':
      screen.GotoXY(x + atLeastOne > screen.WindowWidth() ? screen.WindowWidth() : x + atLeastOne,
                    y);
      return;
    case 'D':
      screen.GotoXY(x - atLeastOne < 1 ? 1 : x - atLeastOne, y);
      return;
    case 'H':
    case 'f': {
      // Row and column reach the console as bytes.
      const int row = (params_[0] == 0 ? 1 : params_[0]) & 0xFF;
      const int column = (params_[1] == 0 ? 1 : params_[1]) & 0xFF;
      screen.GotoXY(column, row);
      return;
    }
    case 'J':
      if (n == 2) screen.ClearScreen();
      return;
    case 'K':
      if (n == 0) screen.ClearToEol();
      return;
    case 'L':
    case 'M': {
      // Past the rows below the cursor more repeats change nothing.
      const int times = std::min<int>(n, screen.WindowHeight() - y + 1);
      for (int i = 0; i < times; ++i) final == 'L' ? screen.InsertLine() : screen.DeleteLine();
      return;
    }
    case 'h':
    case 'l':
      if (n <= 3) screen.SetTextMode(n);
      return;
    case 's':
      savedX_ = static_cast<uint16_t>(x);
      savedY_ = static_cast<uint16_t>(y);
      return;
    case 'u':
      screen.GotoXY(savedX_, savedY_);
      return;
    case 'n':
    case 'R':
    case '@':
    case 'P':
      return;  // requests and character edits: consumed
    default:
      Emit(final, screen);  // ESC [5x shows the x; a control is carried out
  }
}

// While reverse video is on, TextAttr holds the nibble exchange of the attribute the
// parameters build, so each parameter works on the attribute unexchanged.
void AnsiDriver::SetAttributes(Screen& screen) {
  uint8_t a = screen.TextAttr();
  for (int i = 0; i < paramCount_; ++i) {
    if (reverseOn_) a = SwapNibbles(a);
    const uint16_t p = params_[i];
    if (p == 0) {
      reverseOn_ = false;
      a = 7;
    } else if (p == 1) {
      a |= 0x08;
    } else if (p == 2 || p == 22) {
      a &= 0xF7;
    } else if (p == 4) {
      a = static_cast<uint8_t>((a & 0xF8) | 1);
    } else if (p == 5) {
      a |= 0x80;
    } else if (p == 7) {
      reverseOn_ = true;
    } else if (p == 24) {
      a = static_cast<uint8_t>((a & 0xF8) | 4);
    } else if (p == 25) {
      a &= 0x7F;
    } else if (p == 27) {
      reverseOn_ = false;
    } else if (p >= 30 && p <= 37) {
      a = static_cast<uint8_t>((a & 0xF8) | kPcColour[p - 30]);
    } else if (p >= 40 && p <= 47) {
      a = static_cast<uint8_t>((a & 0x8F) | kPcColour[p - 40] << 4);
    }
    if (reverseOn_) a = SwapNibbles(a);
  }
  screen.SetTextAttr(a);
}

void InitAnsi() {
  ansiDriver = AnsiDriver();
}

void AnsiWrite(std::string_view s) {
  ansiDriver.Write(s, ConsoleScreen());
}

void AnsiWriteTo(std::string_view s, Screen& screen) {
  ansiDriver.Write(s, screen);
}

}  // namespace ansi
