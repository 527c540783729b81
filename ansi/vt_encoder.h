// The local driver's screen as a VT-style terminal sees it. Such a terminal (xterm, PuTTY,
// tmux, a web terminal) reads ANSI bytes differently from a DOS driver: it holds the wrap
// after the last column, does not home the cursor on a clear, has no CSI s and u, shows
// nothing for control codes and swallows unknown finals. So rather than the art's bytes a
// VT caller gets what the driver did with them: the encoder stands in front of the local
// screen, carries out each call there and writes what makes the terminal do the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ansi/ansi.h"

namespace ansi {

// Where the encoder's bytes go: sequences and plain glyphs as bytes (CP437 above 127), and
// separately the control codes that are to show their glyph.
class VtSink {
 public:
  virtual ~VtSink() = default;
  virtual void Bytes(std::string_view bytes) = 0;
  virtual void Glyph(uint8_t code) = 0;
};

class VtEncoder final : public Screen {
 public:
  VtEncoder(Screen& local, VtSink& sink) : local_(local), sink_(sink) {}

  // The terminal may have been written to since the last call: its colours are not known,
  // and its cursor is put where the local one is.
  void Resync();
  // The blink bit is a bright background (art drawn for iCE colours).
  void SetIceColours(bool on) { ice_ = on; }
  // Hands what is collected to the sink.
  void Flush();

  void Write(std::string_view bytes) override;
  int WhereX() override { return local_.WhereX(); }
  int WhereY() override { return local_.WhereY(); }
  int WindowWidth() override { return local_.WindowWidth(); }
  int WindowHeight() override { return local_.WindowHeight(); }
  void GotoXY(int x, int y) override;
  uint8_t TextAttr() override { return local_.TextAttr(); }
  void SetTextAttr(uint8_t attr) override { local_.SetTextAttr(attr); }
  void ClearScreen() override;
  void ClearToEol() override;
  void InsertLine() override;
  void DeleteLine() override;
  void SetTextMode(uint16_t mode) override;
  void Sound(unsigned hz) override;
  void NoSound() override { local_.NoSound(); }
  void Delay(unsigned ms) override;

 private:
  // The terminal's colours made the local attribute's.
  void SyncAttr();
  // The terminal's cursor put where the local one is.
  void SyncCursor();

  Screen& local_;
  VtSink& sink_;
  std::string out_;    // bytes for the sink, in order
  int sentAttr_ = -1;  // the attribute the terminal draws in; -1: not known
  bool ice_ = false;
};

}  // namespace ansi
