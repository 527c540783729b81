// The presenter: turns the screen model (video memory and cursor of pc.h) into the bytes
// that make an xterm-like terminal show it, drawing only what differs from what the
// terminal shows already.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/pc.h"

namespace pc {

class Presenter {
 public:
  // 24-bit colour gives the VGA's exact colours; otherwise the 16 standard SGR colours.
  void SetTrueColor(bool on);
  // The terminal's size; the model is drawn from the top left and cut at its edges.
  void SetTerminalSize(int columns, int rows);
  // Forgets what the terminal shows: the next Render clears it and draws everything.
  void Invalidate();
  // One BEL with the next Render.
  void Bell();
  // A line of the program's own on the terminal's top row, in reverse video and cut at its
  // edge; the model is then drawn from the second row. Empty: none, the model from the top.
  void SetTitle(const std::string& utf8);
  // Appends what brings the terminal from what it shows to the model; nothing when it
  // shows the model already.
  void Render(std::string& out);
  // Appends the model's rows down to lastRow as text for the terminal's main screen, the way
  // DOS leaves a program's last screen standing: from the first row that shows anything to
  // the last, each without its trailing blanks and ended by newline, in the cells' colours.
  // Light grey and black are the terminal's own colours there, and every row ends in them.
  // Without colours: plain text for a log. Nothing when those rows are blank. Afterwards
  // the next Render draws everything.
  void KeepLastScreen(int lastRow, const std::string& newline, bool colours, std::string& out);
  // The same for a child program that gets the terminal's main screen: the rows down to
  // the cursor's in their colours, blank rows above the cursor kept, so that the child
  // writes on from the cursor's row as a program started on the PC does (from the row
  // below when the cursor's row shows something).
  void KeepScreenForChild(const std::string& newline, std::string& out);

 private:
  // The colours and blink a cell's attribute asks of the terminal.
  struct Pen {
    int fg, bg, blink;
  };
  Pen PenOf(uint8_t attr) const;
  void MoveTo(int column, int row, std::string& out);
  void SetAttr(uint8_t attr, std::string& out);
  void KeepRows(int first, int last, const std::string& newline, bool colours, std::string& out);

  bool trueColor_ = false;
  bool brightBackground_ = false;  // the model's bit 7 is a bright background
  bool mainScreen_ = false;        // KeepLastScreen: grey on black is the terminal's own colours
  int termColumns_ = 80, termRows_ = 25;
  bool valid_ = false;
  int shownColumns_ = 0, shownRows_ = 0;
  std::vector<uint32_t> shown_;  // glyph | attribute << 8; kUnknown where not known
  // The model's rows as each was when last drawn (rowDrawn_), to pass over unchanged rows.
  std::vector<Cell> drawnRows_;
  std::vector<bool> rowDrawn_;
  // What the terminal's SGR state is (-1: not known).
  int fg_ = -1, bg_ = -1, blink_ = -1;
  // Where the terminal's cursor stands (-1: not known, e.g. after the last column).
  int atColumn_ = -1, atRow_ = -1;
  int cursorShown_ = -1;  // -1 not known, 0 hidden, 1 shown
  int cursorShape_ = -1;  // DECSCUSR value last sent
  bool bell_ = false;
  std::string title_;
  int top_ = 0;  // terminal rows above the model: 1 with a title
  bool titleShown_ = false;
};

}  // namespace pc
