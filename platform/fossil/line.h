// The caller's line behind a FOSSIL port. Every kind is one implementation of Line, chosen
// once when the port opens: the lines over descriptors (a TCP socket that listened for a
// telnet caller or connected to the BBS, descriptors handed over by the BBS, standard input
// and output), a serial device (carrier from DCD), no line (never a carrier), and the
// in-memory line of the tests (memory_line.h). Output is queued and written in large
// pieces; input is read when the door looks for it, into a queue of fixed size, and on
// telnet lines decoded first.
//
// Work on the bytes themselves that every kind wants alike (a charset for the caller's
// terminal, a copy for another screen) wraps a Line in a Line of its own.
//
// Where each part lives: the setting's text in line_setting.h, the TCP sockets in
// listen_connect.h, the descriptor and serial lines in descriptor_line.h and serial_line.h
// (their reads and writes in descriptor_io.h, their telnet in telnet_codec.h, their input in
// input_queue.h); opening them, and no line, in line.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fossil/charset.h"
#include "platform/fossil/line_setting.h"
#include "platform/pc/posix.h"

namespace fossil {

// What function 03h reports.
struct Status {
  bool dataWaiting = false;  // AH bit 0
  bool carrier = false;      // AL bit 7
};

class Line {
 public:
  virtual ~Line() = default;

  // Queues the byte for the caller; dropped once the line is gone.
  virtual void Transmit(uint8_t ch) = 0;
  // Queues the bytes in order, as Transmit each (a line takes them in one piece).
  virtual void TransmitString(std::string_view bytes) {
    for (char c : bytes) Transmit(static_cast<uint8_t>(c));
  }
  // Queues a CP437 code to be shown as its glyph, a control code too (EncodeGlyphForCaller).
  virtual void TransmitGlyph(uint8_t ch) {
    for (char c : EncodeGlyphForCaller(Charset::kCp437, ch)) Transmit(static_cast<uint8_t>(c));
  }
  // The kind of the caller's terminal: as set, or as its probe at connect found.
  virtual TerminalKind Terminal() { return TerminalKind::kBbs; }
  // The next byte from the caller; blocks until one comes; 0 once the line is gone and
  // nothing is left.
  virtual uint8_t Receive() = 0;
  // Takes in what has arrived; writes out output that has waited a while.
  virtual fossil::Status Status() = 0;
  // Hangs up.
  virtual void LowerDtr() = 0;
  // Writes out everything queued, waiting for a slow reader; gives up on a line that
  // takes nothing for stallMs (it is then taken as dead).
  virtual void Flush(int stallMs) = 0;
  // Gives a terminal line its modes back (at exit; also done on close).
  virtual void RestoreTerminal() = 0;
  // The port was set up for a caller (false only when its setting is unset), whether or
  // not the line could be opened or the caller is still there.
  virtual bool NamesCaller() const { return true; }
};

// Told by a listening line, before it waits for its caller, where it listens (ADDRESS:PORT).
using ListenWaitHook = std::function<void(const std::string& endpoint)>;
// Asked by a listening line each time its wait wakes without a caller: true gives up.
using ListenGiveUpTest = std::function<bool()>;

// The reason OpenLine gives when the wait for a caller was given up (the door's test is
// the sysop's Escape).
inline constexpr std::string_view kWaitGivenUp = "waiting given up with Escape";

// The line a setting names (for listen: once the caller is there, or the give-up test says
// so). Null with the reason in *error when it cannot be opened.
std::unique_ptr<Line> OpenLine(const LineSetting& setting, std::string* error,
                               const ListenWaitHook& waiting = nullptr,
                               const ListenGiveUpTest& givenUp = nullptr);

// No line: never a carrier, nothing to receive, output dropped. namesCaller: the setting
// named a line that could not be opened.
std::unique_ptr<Line> AbsentLine(bool namesCaller = false);

// How long a line that takes no output may hold the door before it counts as lost (60 s
// for a slow reader); a test may shorten it (0: back to 60 s).
int StallMs();
void SetStallMsForTest(int ms);

// The write calls made on real lines since the start or the last ResetForTest (fossil.h),
// for tests and benchmarks.
uint64_t WriteCallsForTest();
void ResetWriteCallsForTest();
using pc::MonotonicMs;  // the lines' timeouts go by the system's monotonic clock

}  // namespace fossil
