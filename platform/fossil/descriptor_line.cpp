#include "platform/fossil/descriptor_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fossil/descriptor_io.h"
#include "platform/pc/pc.h"

namespace fossil {
namespace {

// Output is written once this much is queued: a screen of ANSI art leaves in a few writes.
constexpr size_t kBufferSize = 4096;
// A reader that falls this far behind holds the door until it catches up.
constexpr size_t kQueueLimit = 64 * 1024;
// One read from the line at most (its decoded bytes are never more than it read).
constexpr size_t kReadSize = 4096;
// A line that takes no output for this long is dead.
constexpr int kStallMs = 60 * 1000;
int stallMs = kStallMs;

// The terminal the door was started from, if the descriptor is that same terminal.
bool SameDeviceAsDevTty(int fd) {
  if (!isatty(fd)) return false;
  int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  struct stat a, b;
  bool same = fstat(fd, &a) == 0 && fstat(tty, &b) == 0 && a.st_rdev == b.st_rdev;
  close(tty);
  return same;
}

}  // namespace

int StallMs() {
  return stallMs;
}
void SetStallMsForTest(int ms) {
  stallMs = ms > 0 ? ms : kStallMs;
}

void DescriptorLine::Start(const LineSetting& setting) {
  inSocket_ = IsSocket(inFd_);
  outSocket_ = IsSocket(outFd_);
  for (int fd : {inFd_, outFd_}) {
    if (fd >= 0 && (inSocket_ || outSocket_)) {
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // keys echo at once
    }
  }

  // The caller must never reach the sysop's keys: a line on standard input or on the
  // terminal the door was started from takes the local keyboard away.
  if (inFd_ == 0 || outFd_ == 0 || SameDeviceAsDevTty(inFd_) || SameDeviceAsDevTty(outFd_))
    pc::ReleaseLocalTerminal();

  int terminal = isatty(inFd_) ? inFd_ : isatty(outFd_) ? outFd_ : -1;
  if (terminal >= 0 && tcgetattr(terminal, &savedTermios_) == 0) {
    termios raw = savedTermios_;
    cfmakeraw(&raw);  // leaves the speed as the host set it
    raw.c_cflag |= CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(terminal, TCSANOW, &raw) == 0) termiosFd_ = terminal;
  }

  if (setting.telnet) {
    telnet_ = TelnetCodec::Open([this](const char* bytes, size_t n) { TakeDecoded(bytes, n); },
                                [this](const char* bytes, size_t n) { Queue(bytes, n); });
    if (telnet_ && setting.kind == LineSetting::Kind::kListen) {
      telnet_->OfferCharacterMode();
      WriteAvailable();
    }
  }

  pc::AddWaitDescriptor(inFd_, CarrierPollMs());
  waitRegistered_ = true;
  charset_ = setting.charset == Charset::kAuto ? Charset::kCp437 : setting.charset;
  terminal_ = setting.terminal == TerminalKind::kAuto ? TerminalKind::kBbs : setting.terminal;
  const bool askCharset = setting.charset == Charset::kAuto;
  const bool askTerminal = setting.terminal == TerminalKind::kAuto;
  if (askCharset || askTerminal) Probe(askCharset, askTerminal);
}

DescriptorLine::~DescriptorLine() {
  Close();
}

void DescriptorLine::Queue(const char* bytes, size_t n) {
  if (Queued() == 0) firstQueuedMs_ = MonotonicMs();
  out_.append(bytes, n);
}

void DescriptorLine::Decode(const char* bytes, size_t n) {
  if (!telnet_) {
    TakeDecoded(bytes, n);
    return;
  }
  if (!telnet_->Decode(bytes, n)) Lose();
}

void DescriptorLine::TakeDecoded(const char* bytes, size_t n) {
  std::string filtered;
  if (probe_) {
    const uint64_t now = MonotonicMs();
    if (probe_->Filtering(now)) {
      probe_->Feed(std::string_view(bytes, n), now, filtered);
      bytes = filtered.data();
      n = filtered.size();
    } else {
      probe_.reset();
    }
  }
  for (size_t i = 0; i < n; ++i) {
    char c = bytes[i];
    // A telnet client ends a line with CR LF or CR NUL: the door sees the CR alone.
    if (telnet_ && afterCr_ && (c == '\n' || c == '\0')) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = c == '\r';
    input_.Push(c);
  }
}

void DescriptorLine::Probe(bool charset, bool terminal) {
  probe_.emplace(MonotonicMs(), charset, terminal);
  TransmitEncoded(CharsetProbe::Query(charset, terminal));  // as they are
  Flush(stallMs);
  while (!gone_ && !probe_->Chosen()) {
    Pump(probe_->MillisecondsLeft(MonotonicMs()));
    TakeDecoded(nullptr, 0);  // ends the wait once its time is up
  }
  if (charset) charset_ = probe_->Result();
  if (terminal) terminal_ = probe_->Terminal();
  TransmitEncoded(CharsetProbe::kErase);
}

void DescriptorLine::Transmit(uint8_t ch) {
  TransmitEncoded(EncodeForCaller(charset_, ch));
}

void DescriptorLine::TransmitString(std::string_view bytes) {
  if (charset_ != Charset::kUtf8) return TransmitEncoded(bytes);  // every byte as it is
  std::string encoded;
  encoded.reserve(bytes.size());
  for (char c : bytes) encoded += EncodeForCaller(charset_, static_cast<uint8_t>(c));
  TransmitEncoded(encoded);
}

void DescriptorLine::TransmitGlyph(uint8_t ch) {
  TransmitEncoded(EncodeGlyphForCaller(charset_, ch));
}

void DescriptorLine::TransmitEncoded(std::string_view bytes) {
  if (gone_) return;  // dropped; the next carrier test tells the door
  if (!telnet_ && Queued() == 0 && bytes.size() >= kBufferSize) {
    // A large piece with nothing before it goes out from where it is; the rest is queued.
    const ssize_t written = WriteNow(outFd_, outSocket_, bytes.data(), bytes.size());
    if (written > 0) bytes.remove_prefix(static_cast<size_t>(written));
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Lose();
    if (gone_ || bytes.empty()) return;
  }
  if (telnet_)
    telnet_->Encode(bytes.data(), bytes.size());  // doubles 255
  else
    Queue(bytes.data(), bytes.size());
  if (Queued() >= kBufferSize) WriteAvailable();
  while (!gone_ && Queued() >= kQueueLimit) {
    if (!WaitWritable(stallMs)) {
      Lose();
      break;
    }
    WriteAvailable();
  }
}

uint8_t DescriptorLine::Receive() {
  WriteAvailable();
  while (input_.Empty() && !gone_) {
    Flush(stallMs);
    if (gone_) break;
    pc::RunBeforeWaitHooks();
    Pump(CarrierPollMs());
    if (!Carrier()) break;
  }
  if (input_.Empty()) return 0;
  return static_cast<uint8_t>(input_.Pop());
}

fossil::Status DescriptorLine::Status() {
  // The door asks for status before every byte it sends: writing each time would cost one
  // write per byte, so output goes out here only once it has waited a little.
  constexpr uint64_t kStatusFlushAgeMs = 10;
  if (!gone_ && Queued() > 0 && MonotonicMs() - firstQueuedMs_ >= kStatusFlushAgeMs)
    WriteAvailable();
  Pump(0);
  fossil::Status status;
  status.dataWaiting = !input_.Empty();
  status.carrier = !gone_ && Carrier();
  return status;
}

void DescriptorLine::LowerDtr() {
  if (gone_) return;
  WriteAvailable();  // what the line takes at once still goes before the hang-up
  DropDtr();
  for (int fd : {inFd_, outFd_})
    if (IsSocket(fd)) shutdown(fd, SHUT_RDWR);
  // Standard input and output stay open for the process, but no longer reach the caller.
  int null = -1;
  for (int fd : {inFd_, outFd_}) {
    if (fd > 2) continue;
    if (null < 0) null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      RestoreTerminal();
      dup2(null, fd);
    }
  }
  if (null >= 0) close(null);
  Lose();
}

void DescriptorLine::Flush(int stallMs) {
  while (!gone_ && Queued() > 0) {
    WriteAvailable();
    if (gone_ || Queued() == 0) break;
    if (!WaitWritable(stallMs)) {
      Lose();
      break;
    }
  }
}

void DescriptorLine::RestoreTerminal() {
  if (termiosFd_ < 0) return;
  tcsetattr(termiosFd_, TCSANOW, &savedTermios_);
  termiosFd_ = -1;
}

void DescriptorLine::Pump(int timeoutMs) {
  // With the queue full the line is not even looked at: what the caller sends waits in the
  // system, whose flow control holds the caller back, until the door has taken some. A
  // hang-up meanwhile is seen once the door has taken what came before it. The same holds
  // while the caller's output is full (telnet replies grow it too): a caller who sends but
  // does not read is held back until the line takes more, or is lost after the stall.
  // One read decodes to at most its own bytes and what the charset probe held back.
  if (gone_ || input_.Room() < kReadSize + CharsetProbe::kMaxHeld || Queued() >= kQueueLimit)
    return;
  int count = outFd_ != inFd_ ? 2 : 1;
  // Right after a sleep that watched the line (a prompt's frame) nothing can have come.
  if (timeoutMs == 0 && count == 1 && pc::WatchedQuietJustNow(inFd_)) return;
  short hangup = inSocket_ ? POLLRDHUP : 0;
  pollfd fds[2] = {{inFd_, static_cast<short>(POLLIN | hangup), 0}, {outFd_, 0, 0}};
  int ready = poll(fds, count, timeoutMs);
  if (ready <= 0) return;
  if (fds[0].revents & POLLIN) {
    char buffer[kReadSize];
    ssize_t n = ReadNow(inFd_, inSocket_, buffer, sizeof buffer);
    if (n > 0) {
      Decode(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Lose();  // end of file, reset, or a terminal hung up (EIO)
    }
  } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) {
    Lose();
  }
  if (count == 2 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) Lose();
}

void DescriptorLine::WriteAvailable() {
  while (!gone_ && Queued() > 0) {
    size_t n = Queued();
    ssize_t written = WriteNow(outFd_, outSocket_, out_.data() + outHead_, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Lose();  // EPIPE, ECONNRESET, EIO
      return;
    }
    outHead_ += static_cast<size_t>(written);
    if (outHead_ == out_.size()) {
      out_.clear();
      outHead_ = 0;
      return;
    }
    // Part of it went: the line is full for now. Drop the written front once it is
    // the larger part, so the queue does not keep growing.
    if (outHead_ >= out_.size() / 2) {
      out_.erase(0, outHead_);
      outHead_ = 0;
    }
    return;
  }
}

bool DescriptorLine::WaitWritable(int stallMs) {
  uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(stallMs);
  short hangup = inSocket_ ? POLLRDHUP : 0;
  pollfd fds[2] = {{outFd_, POLLOUT, 0}, {inFd_, hangup, 0}};
  int count = 2;
  if (inFd_ == outFd_) {
    fds[0].events |= hangup;
    count = 1;
  }
  while (!gone_) {
    uint64_t now = MonotonicMs();
    if (now >= deadline) return false;
    int ready = poll(fds, count, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return false;
    }
    if (fds[0].revents & POLLOUT) return true;
  }
  return false;
}

void DescriptorLine::Lose() {
  if (gone_) return;
  gone_ = true;
  out_.clear();
  outHead_ = 0;
  Close();
}

void DescriptorLine::Close() {
  if (waitRegistered_) {
    pc::RemoveWaitDescriptor(inFd_);
    waitRegistered_ = false;
  }
  RestoreTerminal();
  // Standard input and output belong to the process and are never closed.
  if (inFd_ > 2) close(inFd_);
  if (outFd_ > 2 && outFd_ != inFd_) close(outFd_);
  inFd_ = outFd_ = -1;
}

}  // namespace fossil
