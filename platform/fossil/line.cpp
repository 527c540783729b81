#include "platform/fossil/line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/fossil/telnet_filter.h"
#include "platform/pc/pc.h"

namespace fossil {
namespace {

// Output is written once this much is queued: a screen of ANSI art leaves in a few writes.
constexpr size_t kBufferSize = 4096;
// A reader that falls this far behind holds the door until it catches up.
constexpr size_t kQueueLimit = 64 * 1024;
// Decoded input kept at most; more stays in the system until the door takes some.
constexpr size_t kInputLimit = 64 * 1024;
// One read from the line at most (its decoded bytes are never more than it read).
constexpr size_t kReadSize = 4096;
// A line that takes no output for this long is dead.
constexpr int kStallMs = 60 * 1000;
int stallMs = kStallMs;

uint64_t writeCalls = 0;

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsOpen(int fd) {
  return fd >= 0 && fcntl(fd, F_GETFD) >= 0;
}

// Descriptors handed over by the BBS may share their open file with other processes, so
// O_NONBLOCK is set only for the one call.
template <class Call>
ssize_t NonBlocking(int fd, Call call) {
  int flags = fcntl(fd, F_GETFL);
  bool toggle = flags >= 0 && !(flags & O_NONBLOCK);
  if (toggle) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t result = call();
  int error = errno;
  if (toggle) fcntl(fd, F_SETFL, flags);
  errno = error;
  return result;
}

ssize_t WriteNow(int fd, bool socket, const char* bytes, size_t n) {
  ++writeCalls;
  if (socket) return send(fd, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  // A pipe whose reader has gone raises SIGPIPE: it is held back during the write and a
  // signal raised by this write is taken back, so the process's disposition (inherited by
  // programs the door starts) stays as it was.
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  ssize_t result = NonBlocking(fd, [&] { return write(fd, bytes, n); });
  int error = errno;
  if (result < 0 && error == EPIPE && !wasPending) {
    timespec zero{};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return result;
}

ssize_t ReadNow(int fd, bool socket, char* bytes, size_t n) {
  if (socket) return recv(fd, bytes, n, MSG_DONTWAIT);
  return NonBlocking(fd, [&] { return read(fd, bytes, n); });
}

socklen_t MakeAddress(const LineSetting& setting, sockaddr_storage* storage) {
  *storage = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
  if (inet_pton(AF_INET, setting.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(setting.tcpPort));
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
  inet_pton(AF_INET6, setting.address.c_str(), &v6->sin6_addr);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(static_cast<uint16_t>(setting.tcpPort));
  return sizeof(sockaddr_in6);
}

std::string Endpoint(const LineSetting& setting) {
  bool v6 = setting.address.find(':') != std::string::npos;
  return (v6 ? "[" + setting.address + "]" : setting.address) + ":" +
         std::to_string(setting.tcpPort);
}

std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

void SetCloseOnExec(int fd) {
  if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Waits until one caller connects to a listening socket. The sysop can give up waiting
// with Escape on the local keyboard (the session is then local).
int AcceptOne(const LineSetting& setting, std::string* error, const ListenWaitHook& waiting) {
  sockaddr_storage address;
  socklen_t length = MakeAddress(setting, &address);
  int listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) {
    *error = Reason("cannot open a socket");
    return -1;
  }
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 1) != 0) {
    *error = Reason("cannot listen on " + Endpoint(setting));
    close(listener);
    return -1;
  }
  if (waiting) waiting(Endpoint(setting));
  pc::AddWaitDescriptor(listener);
  int fd;
  for (;;) {
    fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) break;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      *error = Reason("waiting for a caller on " + Endpoint(setting));
      break;
    }
    bool escape = false;
    while (pc::KeyAvailable()) escape |= (pc::PopKey() & 0xff) == 27;
    if (escape) {
      *error = kWaitGivenUp;
      break;
    }
    pc::WaitForInput(-1);
  }
  pc::RemoveWaitDescriptor(listener);
  close(listener);
  return fd;
}

int ConnectTo(const LineSetting& setting, std::string* error) {
  sockaddr_storage address;
  socklen_t length = MakeAddress(setting, &address);
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Reason("cannot open a socket");
    return -1;
  }
  int result = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
  if (result != 0 && errno == EINTR) {
    // The connection goes on in the background: wait for its outcome.
    pollfd p{fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    int soError = 0;
    socklen_t size = sizeof soError;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size);
    errno = soError;
    result = soError == 0 ? 0 : -1;
  }
  if (result != 0) {
    *error = Reason("cannot connect to " + Endpoint(setting));
    close(fd);
    return -1;
  }
  return fd;
}

// The terminal the door was started from, if the descriptor is that same terminal.
bool IsControllingTerminal(int fd) {
  if (!isatty(fd)) return false;
  int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  struct stat a, b;
  bool same = fstat(fd, &a) == 0 && fstat(tty, &b) == 0 && a.st_rdev == b.st_rdev;
  close(tty);
  return same;
}

const telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Decoded input not yet received, in a ring of fixed size: a caller who sends without pause
// costs the door no more memory than this.
class InputQueue {
 public:
  bool Empty() const { return size_ == 0; }
  size_t Room() const { return kInputLimit - size_; }
  void Push(char c) {  // the reader made room: a byte beyond it is dropped, never wrapped
    if (size_ == kInputLimit) return;
    bytes_[(head_ + size_) % kInputLimit] = c;
    ++size_;
  }
  char Pop() {  // only when not empty
    char c = bytes_[head_];
    head_ = (head_ + 1) % kInputLimit;
    --size_;
    return c;
  }

 private:
  std::array<char, kInputLimit> bytes_;
  size_t head_ = 0;
  size_t size_ = 0;
};

// A line over descriptors: a socket, a pipe pair or a terminal. Its carrier is the peer
// still being there.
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
  static void TelnetEvent(telnet_t* telnet, telnet_event_t* event, void* self);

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

  telnet_t* telnet_ = nullptr;
  bool telnetFailed_ = false;
  TelnetFilter telnetFilter_;  // in front of libtelnet
  std::string filtered_;       // one read through telnetFilter_
  bool afterCr_ = false;       // a CR came last: a following LF or NUL belongs to it
  Charset charset_ = Charset::kCp437;
  TerminalKind terminal_ = TerminalKind::kBbs;
  std::optional<CharsetProbe> probe_;  // takes the probe's answer out of the input

  std::string out_;  // encoded bytes not yet written, from outHead_
  size_t outHead_ = 0;
  uint64_t firstQueuedMs_ = 0;  // when the oldest queued byte was queued
  InputQueue input_;
};

// A serial port: carrier is the DCD modem line, and hanging up drops DTR.
class SerialLine : public DescriptorLine {
 public:
  using DescriptorLine::DescriptorLine;

 protected:
  bool Carrier() override {
    int bits = 0;
    if (ioctl(inFd(), TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CAR) != 0;
  }
  // DCD is no descriptor event: the waits look at it now and then.
  int CarrierPollMs() override { return 250; }
  void DropDtr() override {
    int bits = TIOCM_DTR;
    ioctl(inFd(), TIOCMBIC, &bits);
  }
};

// No line at all (see AbsentLine).
class NoLine : public Line {
 public:
  explicit NoLine(bool namesCaller) : namesCaller_(namesCaller) {}
  void Transmit(uint8_t) override {}
  void TransmitString(std::string_view) override {}
  uint8_t Receive() override { return 0; }
  fossil::Status Status() override { return {}; }
  void LowerDtr() override {}
  void Flush(int) override {}
  void RestoreTerminal() override {}
  bool NamesCaller() const override { return namesCaller_; }

 private:
  bool namesCaller_;
};

// The descriptors of a listen, connect, fd, stdio or device setting; false with the reason
// in *error when there are none. *serial tells a device with modem lines.
bool OpenDescriptors(const LineSetting& setting, int* inFd, int* outFd, bool* serial,
                     std::string* error, const ListenWaitHook& waiting) {
  *inFd = *outFd = -1;
  *serial = false;
  switch (setting.kind) {
    case LineSetting::Kind::kNone:
      *error = "no line";
      return false;
    case LineSetting::Kind::kListen:
      *inFd = *outFd = AcceptOne(setting, error, waiting);
      break;
    case LineSetting::Kind::kConnect:
      *inFd = *outFd = ConnectTo(setting, error);
      break;
    case LineSetting::Kind::kFd:
    case LineSetting::Kind::kStdio:
      for (int fd : {setting.inFd, setting.outFd}) {
        if (!IsOpen(fd)) {
          *error = "descriptor " + std::to_string(fd) + " is not open";
          return false;
        }
      }
      *inFd = setting.inFd;
      *outFd = setting.outFd;
      // The line is ours now: programs the door starts must not inherit it.
      SetCloseOnExec(*inFd);
      SetCloseOnExec(*outFd);
      break;
    case LineSetting::Kind::kDevice: {
      int fd = open(setting.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        *error = Reason("cannot open " + setting.path);
        return false;
      }
      struct stat st;
      if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        *error = setting.path + " is not a device";
        close(fd);
        return false;
      }
      int bits;
      *serial = ioctl(fd, TIOCMGET, &bits) == 0;
      *inFd = *outFd = fd;
      break;
    }
  }
  return *inFd >= 0;
}

}  // namespace

int StallMs() {
  return stallMs;
}
void SetStallMsForTest(int ms) {
  stallMs = ms > 0 ? ms : kStallMs;
}

uint64_t LineWriteCalls() {
  return writeCalls;
}
void ResetLineWriteCalls() {
  writeCalls = 0;
}

uint64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

std::unique_ptr<Line> OpenLine(const LineSetting& setting, std::string* error,
                               const ListenWaitHook& waiting) {
  if (setting.kind == LineSetting::Kind::kNone) return AbsentLine();
  int inFd, outFd;
  bool serial;
  if (!OpenDescriptors(setting, &inFd, &outFd, &serial, error, waiting)) return nullptr;
  std::unique_ptr<DescriptorLine> line;
  if (serial)
    line = std::make_unique<SerialLine>(inFd, outFd);
  else
    line = std::make_unique<DescriptorLine>(inFd, outFd);
  line->Start(setting);
  return line;
}

std::unique_ptr<Line> AbsentLine(bool namesCaller) {
  return std::make_unique<NoLine>(namesCaller);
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
  if (inFd_ == 0 || outFd_ == 0 || IsControllingTerminal(inFd_) || IsControllingTerminal(outFd_))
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
    telnet_ = telnet_init(kTelnetOptions, &DescriptorLine::TelnetEvent, 0, this);
    if (setting.kind == LineSetting::Kind::kListen) {
      // Character mode, offered and never waited for: a client that stays silent is
      // served all the same.
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
      telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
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
  if (telnet_) telnet_free(telnet_);
}

void DescriptorLine::TelnetEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* line = static_cast<DescriptorLine*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      line->TakeDecoded(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      line->Queue(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_ERROR:
      line->telnetFailed_ = true;
      break;
    default:
      break;  // negotiation is answered by libtelnet from the option table
  }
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
  filtered_.clear();
  telnetFilter_.Filter(bytes, n, &filtered_);
  telnet_recv(telnet_, filtered_.data(), filtered_.size());
  if (telnetFailed_) Lose();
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
    telnet_send(telnet_, bytes.data(), bytes.size());  // doubles 255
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
