// The local ANSI screen driver: renders the escape sequences and control characters of
// advert files on the local screen. The parser is a byte-driven state machine whose state
// survives every call, so a sequence cut in two by the advert display's blocks is finished
// by the next block; it sends nothing to the caller and answers no request.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ansi {

// The console calls the driver makes: the one seam between the parser and the screen, so
// the parser can run on a recording console as well as on the real one. Coordinates are
// 1-based and relative to the window.
class Screen {
 public:
  virtual ~Screen() = default;
  // The console's standard text output (CR, LF and BS act; every other byte is a glyph).
  virtual void Write(std::string_view bytes) = 0;
  virtual int WhereX() = 0;
  virtual int WhereY() = 0;
  virtual int WindowWidth() = 0;
  virtual int WindowHeight() = 0;
  virtual void GotoXY(int x, int y) = 0;  // a position outside the window is ignored
  virtual uint8_t TextAttr() = 0;
  virtual void SetTextAttr(uint8_t attr) = 0;
  virtual void ClearScreen() = 0;
  virtual void ClearToEol() = 0;
  virtual void InsertLine() = 0;
  virtual void DeleteLine() = 0;
  virtual void SetTextMode(uint16_t mode) = 0;
  virtual void Sound(unsigned hz) = 0;
  virtual void NoSound() = 0;
  virtual void Delay(unsigned ms) = 0;
};

// The text console as the driver's screen.
Screen& ConsoleScreen();

enum class AnsiState { kPlain, kEscape, kBracket, kParams, kNumber, kQuoted };

class AnsiDriver {
 public:
  // Interprets the bytes in order on the screen.
  void Write(std::string_view bytes, Screen& screen);

  AnsiState State() const { return ansiState_; }
  bool ReverseOn() const { return reverseOn_; }

 private:
  void Byte(uint8_t b, Screen& screen);
  void Emit(uint8_t b, Screen& screen);
  void ControlChar(uint8_t ch, Screen& screen);
  void Dispatch(uint8_t final, Screen& screen);
  void SetAttributes(Screen& screen);
  void NextParam();

  AnsiState ansiState_ = AnsiState::kPlain;
  std::array<uint16_t, 10> params_{};  // params_[0] is the first parameter
  uint16_t paramCount_ = 0;            // 1-based index of the parameter being filled
  uint8_t quoteChar_ = 0;
  bool reverseOn_ = false;
  uint16_t savedX_ = 0, savedY_ = 0;  // 0,0 before the first save: GotoXY ignores it
};

// The door's one driver, on the console. InitAnsi gives it the state of program start;
// nothing resets it afterwards, so an advert that ends inside a sequence leaves the next
// one to finish it.
void InitAnsi();
void AnsiWrite(std::string_view s);
// The same driver on another screen in front of the console (a VT caller's encoder).
void AnsiWriteTo(std::string_view s, Screen& screen);

}  // namespace ansi
