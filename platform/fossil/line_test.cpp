#include "platform/fossil/line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fossil/fossil.h"
#include "platform/pc/caller_descriptors.h"
#include "platform/pc/pc.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Reads until n bytes came or the peer has been silent for timeoutMs.
std::string ReadUpTo(int fd, size_t n, int timeoutMs = 2000) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    // The timeout starts again with each piece that arrives, so a slow but steady peer can take
    // longer than timeoutMs in total.
    if (poll(&p, 1, timeoutMs) <= 0) break;
    char buffer[65536];
    // Capped at what is still wanted, so surplus bytes stay in the descriptor for a later read.
    ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    if (r <= 0) break;
    got.append(buffer, static_cast<size_t>(r));
  }
  return got;
}

// Writes to the line's peer end; a line that has closed gives a failure, not SIGPIPE.
void WriteAll(int fd, const std::string& bytes) {
  ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Pipes and pseudo-terminal masters are not sockets, so send refuses them and write takes over.
  if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
  // On a blocking descriptor the call returns only once everything is accepted, so a string larger
  // than the socket can hold needs another thread reading, or it stalls here.
  ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
}

// Bytes that show up loss, doubling and reordering. i * 7 alone would repeat every 256 bytes and
// hide a lost block of that size; i / 251 shifts it: s[0] is 0, but s[256] is (1792 + 1) & 0xff =
// 1. Awkward values occur too: s[73] is 255 and s[75] is 13.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

// A loopback TCP port nobody listens on.
int FreePort() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // sin_port is still 0, so bind has the system pick an unused port and getsockname writes the
  // choice back into a. The probe never listens, so connecting to that port is refused until some
  // test listens there.
  bind(probe, reinterpret_cast<sockaddr*>(&a), len);
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  close(probe);
  return ntohs(a.sin_port);
}

// Takes the port in host order. Port 0 is useful for bind, which then picks a free one.
sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override { fossil::ResetForTest(); }
  void TearDown() override {
    // The reset comes first, so the line is dropped while the caller's end is still open, and
    // nothing of port 0 carries over into the next test.
    fossil::ResetForTest();
    unsetenv("ZARN_COM1");
    for (int fd : peers_) close(fd);
  }

  // Port 0 on one end of a fresh socket pair (the line takes that end over); returns the
  // caller's end.
  int SocketLine(const std::string& prefix = "") {
    int sv[2];
    // EXPECT and not ASSERT, since ASSERT returns without a value and this method returns an int.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Use(prefix + "fd:" + std::to_string(sv[0]));
    peers_.push_back(sv[1]);
    return sv[1];
  }

  // Nothing opens here. The reset makes the next call on the port read the new value, which is why
  // tests can start capturing stderr after Use and still see the message from opening.
  void Use(const std::string& value) {
    setenv("ZARN_COM1", value.c_str(), 1);
    fossil::ResetForTest();
  }

  // Receives everything the line has decoded so far.
  std::string Drain() {
    std::string got;
    while (fossil::ExchangeAndRequestStatus(0).dataWaiting) got.push_back(char(fossil::Receive(0)));
    return got;
  }

  // Receives until the line has read everything the peer sent (a read may decode to
  // nothing at all).
  std::string DrainAllFrom(int peer) {
    std::string got;
    for (;;) {
      got += Drain();
      int unread = 0;
      // TIOCOUTQ on the caller's end stays above 0 while the line has bytes left to read. Drain
      // alone could stop early: a read from the middle of a long subnegotiation yields no key, so
      // status reports no data although more is in the socket.
      if (ioctl(peer, TIOCOUTQ, &unread) != 0 || unread == 0) break;
    }
    return got + Drain();
  }

  // Caller's ends that TearDown closes. A test that closes one itself must take it out first, or
  // the same number is closed twice.
  std::vector<int> peers_;
};

TEST_F(LineTest, TelnetInputIsDecoded) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string decoded;
  };
  const Case cases[] = {
      {"doubled IAC",
       {"a\xff\xff"
        "b"},
       "a\xff"
       "b"},
      {"IAC split from its double",
       {"a\xff",
        "\xff"
        "b"},
       "a\xff"
       "b"},
      {"negotiation split inside data",
       {"ab\xff", "\xfb",
        "\x01"
        "cd"},
       "abcd"},
      {"subnegotiation over reads", {"x\xff\xfa\x18", "\x00VT100\xff"s, "\xf0y"}, "xy"},
      {"IAC SB split from its IAC",
       {"a\xff", "\xfa\x18xx\xff",
        "\xf0"
        "b"},
       "ab"},
      // Longer than any buffer, with a Ctrl-X inside: discarded whole.
      {"overlong subnegotiation",
       {"a\xff\xfa\x1f", std::string(50000, 'x') + "\x18" + std::string(50000, 'y'),
        "\xff\xf0"
        "b"},
       "ab"},
      // Compression never agreed: the bytes after it are plain keys.
      {"compression never agreed",
       {"\xff\xfa\x56\xff\xf0"
        "abc",
        "def"},
       "abcdef"},
      {"empty subnegotiation",
       {"\xff\xfa\xff\xf0"
        "abc"},
       "abc"},
      {"malformed command inside",
       {"\xff\xfa\x18\xff\x01x\xff\xf0"
        "y"},
       "y"},
      {"doubled 255 inside",
       {"\xff\xfa\x18\xff\xff\xf0\xff\xf0"
        "z"},
       "z"},
      {"CR NUL", {"a\r", std::string("\0b", 2)}, "a\rb"},
      {"CR LF", {"a\r\nb"}, "a\rb"},
      {"CR LF split", {"a\r", "\nb"}, "a\rb"},
      {"CR alone then data", {"\r", "x"}, "\rx"},
      {"two CRs then LF", {"\r\r\n"}, "\r\r"},
      {"LF alone", {"\n"}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int peer = SocketLine("telnet:");
    std::string got;
    for (const std::string& chunk : c.reads) {
      WriteAll(peer, chunk);
      got += DrainAllFrom(peer);
    }
    EXPECT_TRUE(got == c.decoded) << got.size()
                                  << " bytes: " << testing::PrintToString(got.substr(0, 40));
    EXPECT_TRUE(fossil::ExchangeAndRequestStatus(0).carrier);
  }
}

TEST_F(LineTest, NegotiationAloneIsNoData) {
  int peer = SocketLine("telnet:");
  // DO ECHO, DO TERMINAL-TYPE, DO COMPRESS2, WILL COMPRESS2
  WriteAll(peer, "\xff\xfd\x01\xff\xfd\x18\xff\xfd\x56\xff\xfb\x56");
  fossil::Status status = fossil::ExchangeAndRequestStatus(0);
  EXPECT_FALSE(status.dataWaiting);
  EXPECT_TRUE(status.carrier);
  // Answered from the option table: echo is ours, terminal type and compression either
  // way are declined.
  fossil::FlushAll();
  EXPECT_EQ(ReadUpTo(peer, 12), "\xff\xfb\x01\xff\xfc\x18\xff\xfc\x56\xff\xfe\x56");
}

// A storm of repeated requests is answered once per option: the caller's output does not
// grow with what the caller sends.
TEST_F(LineTest, RepeatedRequestsAreAnsweredOnce) {
  int peer = SocketLine("telnet:");
  std::string storm;
  for (int i = 0; i < 2000; ++i) storm += "\xff\xfd\x18\xff\xfd\x01";
  WriteAll(peer, storm);
  DrainAllFrom(peer);
  fossil::Transmit(0, 'z');  // after every reply
  fossil::FlushAll();
  std::string got;
  while (got.empty() || got.back() != 'z') got += ReadUpTo(peer, 1);
  EXPECT_EQ(got, "\xff\xfc\x18\xff\xfb\x01z");
}

TEST_F(LineTest, OutputIsFramedForTheLine) {
  for (const char* prefix : {"", "telnet:"}) {
    SCOPED_TRACE(prefix);
    int peer = SocketLine(prefix);
    for (uint8_t b : {uint8_t('A'), uint8_t(255), uint8_t(13), uint8_t(0), uint8_t(255)})
      fossil::Transmit(0, b);
    fossil::FlushAll();
    // On telnet lines the five bytes become seven, as each 255 is doubled while 13 and 0 appear
    // once each. The lengths are spelled out because the NUL would otherwise end the literal.
    std::string expected =
        *prefix ? std::string("A\xff\xff\r\0\xff\xff", 7) : std::string("A\xff\r\0\xff", 5);
    EXPECT_EQ(ReadUpTo(peer, expected.size()), expected);
  }
}

TEST_F(LineTest, TransmitIsBufferedIntoFewWrites) {
  int peer = SocketLine();
  std::string data = Pattern(10 * 1024);
  for (char c : data) fossil::Transmit(0, static_cast<uint8_t>(c));
  fossil::FlushAll();
  // At most 4 calls for 10240 bytes means 2560 or more per write on average.
  EXPECT_LE(fossil::WriteCallsForTest(), 4u);
  EXPECT_EQ(ReadUpTo(peer, data.size()), data);
}

TEST_F(LineTest, StatusBeforeEveryByteDoesNotWriteEachByte) {
  int peer = SocketLine();
  std::string data = Pattern(10 * 1024);
  for (char c : data) {
    ASSERT_TRUE(fossil::ExchangeAndRequestStatus(0).carrier);
    fossil::Transmit(0, static_cast<uint8_t>(c));
  }
  fossil::FlushAll();
  EXPECT_LT(fossil::WriteCallsForTest(), 100u);
  EXPECT_EQ(ReadUpTo(peer, data.size()), data);
}

TEST_F(LineTest, QueuedOutputLeavesOnceItHasWaited) {
  int peer = SocketLine();
  fossil::Transmit(0, 'k');
  std::this_thread::sleep_for(20ms);
  fossil::ExchangeAndRequestStatus(0);  // the door polling for keys without a wait in between
  EXPECT_EQ(ReadUpTo(peer, 1, 500), "k");
}

TEST_F(LineTest, SlowReaderGetsEveryByte) {
  int peer = SocketLine();
  int small = 4096;
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string data = Pattern(600 * 1024);
  std::string got;
  std::thread reader([&] {
    while (got.size() < data.size()) {
      std::string piece = ReadUpTo(peer, 8192, 5000);
      if (piece.empty()) break;
      got += piece;
      std::this_thread::sleep_for(1ms);
    }
  });
  // Single bytes, then pieces larger than what the line holds back, in order.
  const size_t singles = 1000, piece = 128 * 1024;
  for (size_t i = 0; i < singles; ++i) fossil::Transmit(0, static_cast<uint8_t>(data[i]));
  for (size_t at = singles; at < data.size(); at += piece)
    fossil::TransmitString(0, std::string_view(data).substr(at, piece));
  fossil::FlushAll();
  reader.join();
  EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes came";
  EXPECT_TRUE(fossil::ExchangeAndRequestStatus(0).carrier);
}

// The peak resident memory of this process so far, in KB.
long PeakMemoryKb() {
  // VmHWM is a high-water mark that does not fall when memory is freed, so the difference of two
  // calls shows only growth past the earlier peak. Gives 0 when the entry is not found.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

// A caller over TCP who sends without pause: while the door takes nothing, the system
// holds the caller back; then the door takes every byte in order, and its memory stays
// flat however much comes.
TEST_F(LineTest, FloodIsHeldBackAndCostsNoMemory) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  Use("connect:127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  fossil::OpenPort(0);
  int peer = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(peer, 0);
  peers_.push_back(peer);

  const std::string flood = Pattern(32 << 20);
  const long memoryBefore = PeakMemoryKb();
  std::atomic<size_t> sent{0};
  std::thread caller([&] {
    while (sent < flood.size()) {
      size_t piece = std::min<size_t>(65536, flood.size() - sent);
      ssize_t n = send(peer, flood.data() + sent, piece, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  });

  // The door looks for keys but takes none, until the caller stops getting further.
  size_t last = 0;
  for (int quiet = 0; quiet < 20; ++quiet) {
    for (int i = 0; i < 100; ++i) fossil::ExchangeAndRequestStatus(0);
    std::this_thread::sleep_for(10ms);
    if (sent != last) quiet = 0;
    last = sent;
  }
  EXPECT_LT(last, flood.size() / 2) << "the caller was never held back";

  size_t wrong = 0;
  for (size_t i = 0; i < flood.size(); ++i) {
    while (!fossil::ExchangeAndRequestStatus(0).dataWaiting) {
    }
    if (fossil::Receive(0) != static_cast<uint8_t>(flood[i])) ++wrong;
  }
  caller.join();
  EXPECT_EQ(wrong, 0u);
  EXPECT_LT(PeakMemoryKb() - memoryBefore, 2048);
  EXPECT_TRUE(fossil::ExchangeAndRequestStatus(0).carrier);
  std::printf("held back after %zu KB; peak memory grew %ld KB\n", last / 1024,
              PeakMemoryKb() - memoryBefore);
}

// With the queue full the line is not looked at, so a caller who floods and hangs up is
// seen to be gone once the door has taken what came before.
TEST_F(LineTest, HangUpAfterAFloodIsSeenOnceEverythingIsTaken) {
  int peer = SocketLine();
  const std::string flood = Pattern(300 * 1024);
  std::thread caller([&] {
    WriteAll(peer, flood);
    shutdown(peer, SHUT_WR);
  });
  std::string got;
  for (;;) {
    fossil::Status status = fossil::ExchangeAndRequestStatus(0);
    if (status.dataWaiting)
      got.push_back(static_cast<char>(fossil::Receive(0)));
    else if (!status.carrier)
      break;
  }
  caller.join();
  EXPECT_TRUE(got == flood) << got.size() << " of " << flood.size() << " bytes came";
}

TEST_F(LineTest, ReaderThatVanishesDoesNotHoldTheDoor) {
  int peer = SocketLine();
  std::thread closer([&] {
    std::this_thread::sleep_for(100ms);
    shutdown(peer, SHUT_RDWR);
  });
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4 * 1024 * 1024; ++i) fossil::Transmit(0, 'x');
  fossil::FlushAll();
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(fossil::ExchangeAndRequestStatus(0).carrier);
}

TEST_F(LineTest, CarrierFollowsThePeer) {
  struct Case {
    const char* what;
    bool pipes;
    bool closeReader;  // the caller stops reading (else stops writing)
  };
  for (const Case& c : {Case{"socket closed", false, false}, Case{"pipe writer gone", true, false},
                        Case{"pipe reader gone", true, true}}) {
    SCOPED_TRACE(c.what);
    int toDoor[2], fromDoor[2];
    int callerWrite, callerRead;
    if (c.pipes) {
      ASSERT_EQ(pipe(toDoor), 0);
      ASSERT_EQ(pipe(fromDoor), 0);
      Use("fd:" + std::to_string(toDoor[0]) + "," + std::to_string(fromDoor[1]));
      callerWrite = toDoor[1];
      callerRead = fromDoor[0];
    } else {
      callerWrite = callerRead = SocketLine();
      peers_.clear();
    }
    WriteAll(callerWrite, "hi");
    fossil::Status status = fossil::ExchangeAndRequestStatus(0);
    EXPECT_TRUE(status.carrier);
    EXPECT_TRUE(status.dataWaiting);
    if (c.closeReader) {
      close(callerRead);
      fossil::Transmit(0, 'x');  // no SIGPIPE: the test would die here
      fossil::FlushAll();
      close(callerWrite);
    } else {
      close(callerWrite);
      if (callerRead != callerWrite) close(callerRead);
    }
    EXPECT_EQ(Drain(), "hi");  // what came before the loss is still there
    EXPECT_FALSE(fossil::ExchangeAndRequestStatus(0).carrier);
    EXPECT_EQ(fossil::Receive(0), 0);  // never blocks on a dead line
    fossil::Transmit(0, 'y');          // dropped
    fossil::FlushAll();
  }
}

TEST_F(LineTest, LowerDtrClosesTheConnection) {
  int peer = SocketLine("telnet:");
  fossil::Transmit(0, 'z');
  fossil::LowerDtr(0);
  EXPECT_FALSE(fossil::ExchangeAndRequestStatus(0).carrier);
  EXPECT_EQ(ReadUpTo(peer, 2), "z");  // then end of file
  char b;
  EXPECT_EQ(read(peer, &b, 1), 0);
}

TEST_F(LineTest, TerminalLineIsRawAndRestored) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char name[64];
  ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
  termios before;
  tcgetattr(slave, &before);
  Use(name);
  EXPECT_TRUE(fossil::ExchangeAndRequestStatus(0).carrier);
  termios during;
  tcgetattr(slave, &during);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  WriteAll(master, "\x03\r");  // no signal, no translation in raw mode
  EXPECT_EQ(Drain(), "\x03\r");
  fossil::Transmit(0, '\n');
  fossil::FlushAll();
  EXPECT_EQ(ReadUpTo(master, 1), "\n");  // no CR added
  fossil::ResetForTest();
  termios after;
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  close(slave);
  close(master);
}

TEST_F(LineTest, TerminalHangupIsCarrierLoss) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Use("fd:" + std::to_string(slave));
  EXPECT_TRUE(fossil::ExchangeAndRequestStatus(0).carrier);
  close(master);
  EXPECT_FALSE(fossil::ExchangeAndRequestStatus(0).carrier);
}

TEST_F(LineTest, ListenServesOneTelnetCaller) {
  int port = FreePort();
  Use("listen:" + std::to_string(port));
  int client = socket(AF_INET, SOCK_STREAM, 0);
  peers_.push_back(client);
  sockaddr_in a = Loopback(port);
  std::thread caller([&] {
    for (int i = 0; i < 200; ++i) {
      if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return;
      std::this_thread::sleep_for(10ms);
    }
  });
  EXPECT_TRUE(fossil::ExchangeAndRequestStatus(0).carrier);  // waits for the caller
  caller.join();
  // Character mode is offered at once, without waiting for answers.
  EXPECT_EQ(ReadUpTo(client, 12), "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s);
  WriteAll(client,
           "\xff\xfd\x01"
           "A\r\n");
  EXPECT_TRUE(fossil::ExchangeAndRequestStatus(0).dataWaiting);
  EXPECT_EQ(Drain(), "A\r");
  // Only one caller: the listening socket is closed.
  int second = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(connect(second, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(second);
}

TEST_F(LineTest, EscapeGivesUpWaitingForACaller) {
  pc::PushKey('x', 45);
  pc::PushKey(27, 1);
  Use("listen:" + std::to_string(FreePort()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(fossil::ExchangeAndRequestStatus(0).carrier);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Escape"), std::string::npos);
  EXPECT_FALSE(pc::KeyAvailable());  // keys pressed while waiting are spent
}

TEST_F(LineTest, BadSettingsGiveOneLineAndNoCarrier) {
  int busyPort = FreePort();
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(busyPort);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  const std::string values[] = {
      "modem",
      "telnet:",
      "listen:",
      "listen:0",
      "listen:70000",
      "listen:" + std::to_string(busyPort),
      "connect:127.0.0.1:" + std::to_string(FreePort()),
      "connect:bbs.example:23",
      "fd:987",
      "fd:3,x",
      "/nonexistent/ttyS0",
      "/etc/hostname",
      "bad\x1b[2J",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    Use(value);
    testing::internal::CaptureStderr();
    fossil::Status status = fossil::ExchangeAndRequestStatus(0);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(status.carrier);
    EXPECT_FALSE(status.dataWaiting);
    EXPECT_EQ(fossil::Receive(0), 0);
    EXPECT_NE(message.find("ZARN_COM1="), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
  }
  close(busy);
}

TEST_F(LineTest, UnsetPortHasNoLineAndSaysNothing) {
  unsetenv("ZARN_COM256");
  testing::internal::CaptureStderr();
  fossil::Status status = fossil::ExchangeAndRequestStatus(255);
  fossil::Transmit(255, 'a');
  EXPECT_EQ(fossil::Receive(255), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(status.carrier);
}

TEST_F(LineTest, PortNumberNamesTheVariable) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  peers_.push_back(sv[1]);
  setenv("ZARN_COM256", ("fd:" + std::to_string(sv[0])).c_str(), 1);
  EXPECT_TRUE(fossil::ExchangeAndRequestStatus(255).carrier);
  EXPECT_FALSE(fossil::ExchangeAndRequestStatus(0).carrier);
  unsetenv("ZARN_COM256");
}

// The sysop's side knows every port's line from the start, before any is opened.
TEST_F(LineTest, SysopsSideIsToldEveryPortsLine) {
  const std::pair<const char*, const char*> settings[] = {
      {"ZARN_COM1", "telnet:stdio"},
      {"ZARN_COM2", "fd:3,x"},  // cannot be read: no line
      {"ZARN_COM3", ""},
      {"ZARN_COM4", "listen:2323"},
      {"ZARN_COM9", "fd:7,8"},
      {"ZARN_COM256", "/dev/ttyS%N"},
      {"ZARN_NODE", "4"},
  };
  for (const auto& [name, value] : settings) setenv(name, value, 1);
  const std::vector<pc::CallersLine> expected = {
      {.standardStreams = true, .descriptors = {0, 1}},
      {},
      {.descriptors = {7, 8}},
      {.device = "/dev/ttyS4"},
  };
  EXPECT_EQ(pc::CallersLines(), expected);
  unsetenv("ZARN_NODE");
  EXPECT_EQ(pc::CallersLines().size(), 3u) << "%N without a node names no line";
  for (const auto& [name, value] : settings) unsetenv(name);
  EXPECT_EQ(pc::CallersLines(), std::vector<pc::CallersLine>{});
}

}  // namespace
