// The real caller's lines behind the FOSSIL calls: TCP sockets (listening for one telnet
// caller or connecting to the BBS), descriptors handed over by the BBS, standard input and
// output, and serial devices. Output is queued and written in large pieces; input is read
// when the door looks for it and, on telnet lines, decoded first.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fossil/charset.h"
#include "platform/fossil/fossil.h"

struct telnet_t;
union telnet_event_t;

namespace fossil {

// A parsed ZARN_COM<n> value.
struct LineSetting {
  enum class Kind { kNone, kListen, kConnect, kFd, kStdio, kDevice };
  Kind kind = Kind::kNone;
  bool telnet = false;
  std::string address;  // listen, connect: a numeric address (loopback when not given)
  int tcpPort = 0;
  int inFd = -1;  // fd: the descriptor read from (and written to unless outFd differs)
  int outFd = -1;
  std::string path;                   // device
  Charset charset = Charset::kCp437;  // from ZARN_CHARSET
};

// Reads a ZARN_COM<n> value (empty: no line). False with a short reason in *error.
bool ParseLineSetting(std::string_view text, LineSetting* setting, std::string* error);

class Line {
 public:
  // Opens the line (for listen: waits for the caller). Null with the reason in *error.
  static std::unique_ptr<Line> Open(const LineSetting& setting, std::string* error);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  void Transmit(uint8_t ch);
  uint8_t Receive();  // 0 once the line is gone and nothing is left
  // Takes in what has arrived; writes out output that has waited a while.
  fossil::Status Status();
  void LowerDtr();
  // Writes out everything queued, waiting for a slow reader; gives up on a line that
  // takes nothing for stallMs (it is then taken as dead).
  void Flush(int stallMs);
  // Gives a terminal line its modes back (at exit; also done on close).
  void RestoreTerminal();

 private:
  Line() = default;
  static void TelnetEvent(telnet_t* telnet, telnet_event_t* event, void* self);

  void Queue(const char* bytes, size_t n);
  // Asks the caller's terminal whether it decodes UTF-8 (see CharsetProbe).
  void ProbeCharset();
  void TakeDecoded(const char* bytes, size_t n);
  // Reads once from the line if it has something (waiting up to timeoutMs); notices a
  // closed line.
  void Pump(int timeoutMs);
  // Writes as much as the line takes without blocking.
  void WriteAvailable();
  // Blocks until the line can take more output; false when it is dead or stalled.
  bool WaitWritable(int stallMs);
  bool SerialCarrier();
  void Lose();  // the peer is gone: stop using the line
  void Close();
  size_t Queued() const { return out_.size() - outHead_; }

  int inFd_ = -1;
  int outFd_ = -1;
  bool inSocket_ = false;
  bool outSocket_ = false;
  bool serial_ = false;  // modem lines readable: carrier is DCD
  bool gone_ = false;
  bool waitRegistered_ = false;
  int termiosFd_ = -1;  // the terminal put into raw mode, restored on close
  termios savedTermios_{};

  telnet_t* telnet_ = nullptr;
  bool telnetFailed_ = false;
  bool afterCr_ = false;  // a CR came last: a following LF or NUL belongs to it
  Charset charset_ = Charset::kCp437;
  std::optional<CharsetProbe> probe_;  // takes the probe's answer out of the input

  std::string out_;  // encoded bytes not yet written, from outHead_
  size_t outHead_ = 0;
  uint64_t firstQueuedMs_ = 0;  // when the oldest queued byte was queued
  std::string in_;              // decoded bytes not yet received, from inHead_
  size_t inHead_ = 0;
};

// The write calls made on all lines (for tests and benchmarks).
uint64_t LineWriteCalls();
void ResetLineWriteCalls();
uint64_t MonotonicMs();

}  // namespace fossil
