// A line over descriptors: a socket, a pipe pair or a terminal (and, as SerialLine, a
// serial device). Output is queued and written in large pieces, without blocking until the
// queue is far behind; input is read only when the door looks for it and the input queue
// has room, so a caller who floods is held back by the system's flow control. On a telnet
// line input is decoded first and output framed; with ZARN_CHARSET or ZARN_TERMINAL set to
// auto, Start asks the caller's terminal (CharsetProbe) before the door sends anything. The
// carrier is the peer still being there; once it is gone everything queued is dropped.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fossil/charset.h"
#include "platform/fossil/input_queue.h"
#include "platform/fossil/line.h"
#include "platform/fossil/telnet_codec.h"

namespace fossil {

class DescriptorLine : public Line {
 public:
  DescriptorLine(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {}
  ~DescriptorLine() override;
  DescriptorLine(const DescriptorLine&) = delete;
  DescriptorLine& operator=(const DescriptorLine&) = delete;

  // Makes the descriptors the door's line: modes, telnet, the wait for input.
  void Start(const LineSetting& setting);

  void Transmit(uint8_t ch) override;
  void TransmitString(std::string_view bytes) override;
  void TransmitGlyph(uint8_t ch) override;
  TerminalKind Terminal() override { return terminal_; }
  uint8_t Receive() override;
  fossil::Status Status() override;
  void LowerDtr() override;
  void Flush(int stallMs) override;
  void RestoreTerminal() override;

 protected:
  int inFd() const { return inFd_; }
  // Whether the far end is still there while the descriptors are open.
  virtual bool Carrier() { return true; }
  // How often the waits (Receive's and the door's) look at Carrier (-1: only on descriptor
  // events, which a hang-up is).
  virtual int CarrierPollMs() { return -1; }
  // The part of a hang-up that the line kind adds (after what it takes at once is written).
  virtual void DropDtr() {}

 private:
  void Queue(const char* bytes, size_t n);
  // Asks the caller's terminal whether it decodes UTF-8 and which kind it is, or one of the
  // two (see CharsetProbe).
  void Probe(bool charset, bool terminal);
  // Queues bytes already encoded for the caller's terminal.
  void TransmitEncoded(std::string_view bytes);
  // Decodes what was read into the input queue.
  void Decode(const char* bytes, size_t n);
  void TakeDecoded(const char* bytes, size_t n);
  // Reads once from the line if it has something (waiting up to timeoutMs) and the input
  // queue has room for it; notices a closed line.
  void Pump(int timeoutMs);
  // Writes as much as the line takes without blocking.
  void WriteAvailable();
  // Blocks until the line can take more output; false when it is dead or stalled.
  bool WaitWritable(int stallMs);
  void Lose();  // the peer is gone: stop using the line
  void Close();
  size_t Queued() const { return out_.size() - outHead_; }

  int inFd_ = -1;
  int outFd_ = -1;
  bool inSocket_ = false;
  bool outSocket_ = false;
  bool gone_ = false;
  bool waitRegistered_ = false;
  int termiosFd_ = -1;  // the terminal put into raw mode, restored on close
  termios savedTermios_{};

  std::unique_ptr<TelnetCodec> telnet_;  // on telnet lines
  bool afterCr_ = false;                 // a CR came last: a following LF or NUL belongs to it
  Charset charset_ = Charset::kCp437;
  TerminalKind terminal_ = TerminalKind::kBbs;
  std::optional<CharsetProbe> probe_;  // takes the probe's answer out of the input

  std::string out_;  // encoded bytes not yet written, from outHead_
  size_t outHead_ = 0;
  uint64_t firstQueuedMs_ = 0;  // when the oldest queued byte was queued
  InputQueue input_;
};

}  // namespace fossil
