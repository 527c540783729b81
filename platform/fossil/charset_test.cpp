#include "platform/fossil/charset.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fossil/fossil.h"
#include "platform/fossil/line.h"

namespace {

using fossil::Charset;
using fossil::CharsetProbe;

// Joins the result for each byte taken alone, which is enough because the translation remembers
// nothing between bytes.
std::string Encode(Charset charset, const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += fossil::EncodeForCaller(charset, static_cast<uint8_t>(c));
  return out;
}

TEST(CharsetTest, ParsesTheSetting) {
  struct Case {
    std::string text;
    bool ok;
    Charset charset;
  };
  // Names match exactly, so UTF-8 in capitals with a hyphen is refused. The charset given for a
  // refused text is only filler and is not compared.
  const Case cases[] = {
      {"", true, Charset::kCp437},       {"cp437", true, Charset::kCp437},
      {"utf8", true, Charset::kUtf8},    {"auto", true, Charset::kAuto},
      {"UTF-8", false, Charset::kCp437}, {"latin1", false, Charset::kCp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at a value other than the default, so the cp437 cases fail if the parser forgets to
    // store its result.
    Charset charset = Charset::kUtf8;
    std::string error;
    EXPECT_EQ(fossil::ParseCharset(c.text, &charset, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(charset, c.charset);
    } else {
      EXPECT_NE(error, "");
    }
  }
}

TEST(CharsetTest, Cp437AndAutoLeaveEveryByteAsItIs) {
  std::string all;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Encode(Charset::kCp437, all), all);
  EXPECT_EQ(Encode(Charset::kAuto, all), all);  // until the probe has chosen
}

TEST(CharsetTest, Utf8SendsTheGlyphsOfHighBytes) {
  struct Case {
    std::string what, bytes, sent;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows: the
  // b after \xfe would become part of the number.
  const Case cases[] = {
      {"ASCII and controls", "Ab\r\n\x01\x07\x7f", "Ab\r\n\x01\x07\x7f"},
      {"escape sequence", "\x1b[1;37;44m\x1b[7;50H", "\x1b[1;37;44m\x1b[7;50H"},
      {"full block of the light bar", "\xdb\xdb", "\xe2\x96\x88\xe2\x96\x88"},
      {"first high byte", "\x80", "\xc3\x87"},           // C cedilla
      {"8-bit CSI is a cent sign", "\x9b", "\xc2\xa2"},  // never a control
      {"IAC is a no-break space", "\xff", "\xc2\xa0"},
      {"shades and box lines", "\xb0\xb1\xb2\xc9\xcd\xbb",
       "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
      {"inside a line of text",
       "a\xfe"
       "b",
       "a\xe2\x96\xa0"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Encode(Charset::kUtf8, c.bytes), c.sent);
  }
}

struct Read {
  uint64_t ms;
  std::string bytes;
};

// One run of the probe and its expected end. While chosen is false the result is still the initial
// kCp437, so only chosen tells an undecided probe from one that settled on cp437.
struct ProbeCase {
  std::string what;
  std::vector<Read> reads;  // the probe starts at 0 ms
  std::string input;        // what the door gets as the caller's bytes
  bool chosen;
  Charset result;
};

// Input that fails to match must come out whole and in order. With ESC [ 12345;2R the fifth digit
// finds four already held, so the held text is released, and the remaining bytes follow one by one
// since none of them is an ESC.
const std::vector<ProbeCase>& ProbeCases() {
  static const std::vector<ProbeCase> cases = {
      {"UTF-8 terminal", {{20, "\x1b[1;2R"}}, "", true, Charset::kUtf8},
      {"CP437 terminal", {{20, "\x1b[1;3R"}}, "", true, Charset::kCp437},
      {"other column", {{20, "\x1b[24;1R"}}, "", true, Charset::kCp437},
      {"answer on another row", {{20, "\x1b[17;2R"}}, "", true, Charset::kUtf8},
      {"answer split byte by byte",
       {{1, "\x1b"}, {2, "["}, {3, "1"}, {4, ";"}, {5, "2"}, {6, "R"}},
       "",
       true,
       Charset::kUtf8},
      {"keys around the answer", {{20, "ab\x1b[1;2Rcd"}}, "abcd", true, Charset::kUtf8},
      {"keys after the answer keep escapes",
       {{20, "\x1b[1;2R\x1b[1;3R"}},
       "\x1b[1;3R",
       true,
       Charset::kUtf8},
      {"cursor key before the answer", {{20, "\x1b[A\x1b[1;2R"}}, "\x1b[A", true, Charset::kUtf8},
      {"cursor key split before the answer",
       {{20, "\x1b["}, {30, "B"}, {40, "\x1b[1;3R"}},
       "\x1b[B",
       true,
       Charset::kCp437},
      {"two escapes", {{20, "\x1b\x1b[1;2R"}}, "\x1b", true, Charset::kUtf8},
      {"sequence that is not an answer", {{20, "\x1b[12~"}}, "\x1b[12~", false, Charset::kCp437},
      {"too many digits", {{20, "\x1b[12345;2R"}}, "\x1b[12345;2R", false, Charset::kCp437},
      {"no row", {{20, "\x1b[;2R"}}, "\x1b[;2R", false, Charset::kCp437},
      {"no column", {{20, "\x1b[1;R"}}, "\x1b[1;R", false, Charset::kCp437},
      {"no answer: cp437 when the wait is over", {{1000, ""}}, "", true, Charset::kCp437},
      {"not over a moment before", {{999, "x"}}, "x", false, Charset::kCp437},
      {"partial answer given back when the wait ends",
       {{20, "\x1b[1"}, {1000, ""}},
       "\x1b[1",
       true,
       Charset::kCp437},
      {"late answer is taken out but chooses nothing",
       {{1500, "k\x1b[1;2Rm"}},
       "km",
       true,
       Charset::kCp437},
      {"late answer split over reads is not held",
       {{1500, "\x1b[1;"}, {1510, "2R"}},
       "\x1b[1;2R",
       true,
       Charset::kCp437},
      {"after the late window everything is input",
       {{10000, "\x1b[1;2R"}},
       "\x1b[1;2R",
       true,
       Charset::kCp437},
  };
  return cases;
}

TEST(CharsetProbeTest, TellsTheTerminalsApartAndKeepsTheKeys) {
  for (const ProbeCase& c : ProbeCases()) {
    SCOPED_TRACE(c.what);
    CharsetProbe probe(5000);  // any start time
    std::string input;
    // Case times are offsets from the start: a read at 999 is fed at 5999, still inside the wait,
    // and one at 1000 is fed at 6000, where the wait is already over.
    for (const Read& r : c.reads) probe.Feed(r.bytes, 5000 + r.ms, input);
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(probe.Chosen(), c.chosen);
    EXPECT_EQ(probe.Result(), c.result);
  }
}

// With a start of 100 the wait ends at 1100 and the late window at 10100. Each limit is tested one
// millisecond before and exactly on it, and the limit itself already counts as past. At 850 there
// remain 100 + 1000 - 850 = 250.
TEST(CharsetProbeTest, WaitsAtMostItsTime) {
  CharsetProbe probe(100);
  EXPECT_EQ(probe.MillisecondsLeft(100), 1000);
  EXPECT_EQ(probe.MillisecondsLeft(850), 250);
  EXPECT_TRUE(probe.Filtering(1099));
  std::string input;
  probe.Feed("\x1b", 200, input);  // a lone Escape is held while the wait lasts
  EXPECT_EQ(input, "");
  probe.Expire(1099, input);
  EXPECT_FALSE(probe.Chosen());
  probe.Expire(1100, input);
  EXPECT_TRUE(probe.Chosen());
  EXPECT_EQ(input, "\x1b");
  EXPECT_EQ(probe.MillisecondsLeft(1100), 0);
  EXPECT_TRUE(probe.Filtering(10099));  // a late answer is still taken out
  EXPECT_FALSE(probe.Filtering(10100));
}

// An answer at 10 ms leaves nothing to wait for, although 990 ms of the wait have not passed, and
// later bytes need no filtering.
TEST(CharsetProbeTest, AnAnswerEndsTheFiltering) {
  CharsetProbe probe(0);
  std::string input;
  probe.Feed("\x1b[3;2R", 10, input);
  EXPECT_TRUE(probe.Chosen());
  EXPECT_EQ(probe.MillisecondsLeft(10), 0);
  EXPECT_FALSE(probe.Filtering(11));
}

TEST(CharsetProbeTest, AsksTheTerminalsKindInTheSameRoundTrip) {
  using fossil::TerminalKind;
  struct Case {
    std::string what;
    bool charset;
    std::string answers;
    bool chosen;
    Charset result;
    TerminalKind kind;
  };
  const Case cases[] = {
      {"UTF-8 VT terminal", true, "\x1b[1;2R\x1b[1;80R", true, Charset::kUtf8, TerminalKind::kVt},
      {"CP437 DOS-style terminal", true, "\x1b[1;3R\x1b[2;1R", true, Charset::kCp437,
       TerminalKind::kBbs},
      {"DOS-style on the last row (scrolled)", false, "\x1b[25;1R", true, Charset::kCp437,
       TerminalKind::kBbs},
      {"VT terminal alone", false, "\x1b[7;80R", true, Charset::kCp437, TerminalKind::kVt},
      {"only the charset answered yet", true, "\x1b[1;2R", false, Charset::kUtf8,
       TerminalKind::kBbs},
      {"no answer", true, "", false, Charset::kCp437, TerminalKind::kBbs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CharsetProbe probe(0, c.charset, true);
    std::string input;
    probe.Feed(c.answers, 10, input);
    EXPECT_EQ(input, "");
    EXPECT_EQ(probe.Chosen(), c.chosen);
    probe.Expire(CharsetProbe::kWaitMs, input);  // the wait ends: what was found holds
    EXPECT_TRUE(probe.Chosen());
    EXPECT_EQ(probe.Result(), c.result);
    EXPECT_EQ(probe.Terminal(), c.kind);
  }
  EXPECT_EQ(CharsetProbe::Query(false, true), "\r" + std::string(80, ' ') + "\x1b[6n");
  EXPECT_EQ(CharsetProbe::Query(true, true),
            std::string(CharsetProbe::kQuery) + CharsetProbe::Query(false, true));
}

// Whatever comes, a Feed or an Expire gives at most kMaxHeld bytes more than it was given:
// the line leaves that much room in its input queue.
TEST(CharsetProbeTest, ReleasesAtMostWhatItHeld) {
  const std::string longest = "\x1b[1234;1234";
  ASSERT_EQ(longest.size(), CharsetProbe::kMaxHeld);
  for (const std::string& next : {std::string("x"), std::string("\x1b"), longest + "5"}) {
    SCOPED_TRACE(testing::PrintToString(next));
    CharsetProbe probe(0);
    std::string input;
    probe.Feed(longest, 10, input);
    EXPECT_EQ(input, "");  // all of it held
    probe.Feed(next, 20, input);
    EXPECT_LE(input.size(), next.size() + CharsetProbe::kMaxHeld);
    const size_t before = input.size();
    probe.Expire(CharsetProbe::kWaitMs, input);
    EXPECT_LE(input.size() - before, CharsetProbe::kMaxHeld);
  }
}

// The translation and the probe on a real line: port 0 on one end of a socket pair.
class CharsetLineTest : public ::testing::Test {
 protected:
  void SetUp() override { fossil::ResetForTest(); }
  void TearDown() override {
    fossil::ResetForTest();
    unsetenv("ZARN_COM1");
    unsetenv("ZARN_CHARSET");
    unsetenv("ZARN_TERMINAL");
    if (peer_ >= 0) close(peer_);
  }

  // The caller's end; the line opens at the first call on port 0, with early bytes from
  // the caller already waiting.
  void Connect(const char* charset, const std::string& prefix = "", const std::string& early = "") {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer_ = sv[1];
    ASSERT_EQ(write(peer_, early.data(), early.size()), ssize_t(early.size()));
    setenv("ZARN_COM1", (prefix + "fd:" + std::to_string(sv[0])).c_str(), 1);
    if (charset)
      setenv("ZARN_CHARSET", charset, 1);
    else
      unsetenv("ZARN_CHARSET");
    ASSERT_TRUE(fossil::ExchangeAndRequestStatus(0).carrier);
  }

  // What the caller got so far.
  std::string Sent() {
    // Transmit only queues, so without this flush short output would not have reached the socket
    // yet.
    fossil::FlushAll();
    std::string got;
    pollfd p{peer_, POLLIN, 0};
    char buffer[4096];
    // Ends after 100 ms without new bytes, so every call takes at least that long while the line
    // stays open.
    while (poll(&p, 1, 100) > 0) {
      ssize_t n = read(peer_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  std::string Received() {
    std::string got;
    while (fossil::ExchangeAndRequestStatus(0).dataWaiting) got.push_back(char(fossil::Receive(0)));
    return got;
  }

  void Send(const std::string& bytes) {
    for (char c : bytes) fossil::Transmit(0, static_cast<uint8_t>(c));
  }

  // -1 means there is no end left to close.
  int peer_ = -1;
};

// Copies as std::string, so that the expected output can be built with +.
const std::string kProbe = std::string(CharsetProbe::kQuery);
const std::string kErase = std::string(CharsetProbe::kErase);

TEST_F(CharsetLineTest, TheSettingDecidesWhatTheCallerGets) {
  struct Case {
    const char* charset;
    std::string prefix, sent;
  };
  // The telnet cases expect no negotiation in front, since offers are made only for listen: and
  // these lines use fd:. Under utf8 the byte 255 becomes C2 A0 before telnet sees it, so nothing
  // is doubled.
  const Case cases[] = {
      {nullptr, "", "a\xdb\xff\x1b[0m"},
      {"cp437", "", "a\xdb\xff\x1b[0m"},
      {"cp437", "telnet:", "a\xdb\xff\xff\x1b[0m"},  // IAC doubled as always
      {"utf8", "", "a\xe2\x96\x88\xc2\xa0\x1b[0m"},
      {"utf8", "telnet:", "a\xe2\x96\x88\xc2\xa0\x1b[0m"},  // no IAC left to double
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset ? c.charset : "unset") + " " + c.prefix);
    Connect(c.charset, c.prefix);
    Send("a\xdb\xff\x1b[0m");
    EXPECT_EQ(Sent(), c.sent);
    // Makes the next Connect open a new line from the new settings. Setting peer_ to -1 afterwards
    // keeps TearDown from closing a number that may be in use again.
    fossil::ResetForTest();
    close(peer_);
    peer_ = -1;
  }
}

// Translation applies to output only: keys already in UTF-8, a lone high byte and a cursor key all
// arrive as typed.
TEST_F(CharsetLineTest, CallerInputIsUnchangedWithUtf8) {
  Connect("utf8");
  const std::string keys = "\x1b[A\xc3\xa9\xdb\r";
  ASSERT_EQ(write(peer_, keys.data(), keys.size()), ssize_t(keys.size()));
  EXPECT_EQ(Received(), keys);
}

TEST_F(CharsetLineTest, AutoProbesOnceAndKeepsTheCallersKeys) {
  struct Case {
    std::string what, prefix, early, keys, replies, sent;
  };
  // In the telnet case negotiation cuts the answer in two. Telnet is decoded before the probe sees
  // the bytes, so ESC [ 1; is held and 2R completes it. The replies accept the client's DO ECHO
  // and WILL SGA, and the LF after the CR is dropped.
  const Case cases[] = {
      {"UTF-8 terminal", "", "x\x1b[5;2Ry", "xy", "", "\xe2\x96\x88"},
      {"CP437 terminal", "", "\x1b[5;3R", "", "", "\xdb"},
      {"telnet answer among negotiation", "telnet:",
       "\xff\xfd\x01\x1b[1;\xff\xfb\x03"
       "2R\r\n",
       "\r", "\xff\xfb\x01\xff\xfd\x03", "\xe2\x96\x88"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect("auto", c.prefix, c.early);
    EXPECT_EQ(Received(), c.keys);
    Send("\xdb");
    // The order matters: replies are queued while the probe reads its answer, the erase goes out
    // once it has chosen, and the door's own byte comes last.
    EXPECT_EQ(Sent(), kProbe + c.replies + kErase + c.sent);
    fossil::ResetForTest();
    close(peer_);
    peer_ = -1;
  }
}

TEST_F(CharsetLineTest, TerminalKindAsSetOrAsItAnswers) {
  using fossil::TerminalKind;
  struct Case {
    const char *charset, *terminal;
    std::string early, query;
    TerminalKind kind;
  };
  const std::string wrap = CharsetProbe::Query(false, true);
  const Case cases[] = {
      {nullptr, nullptr, "", "", TerminalKind::kBbs},
      {nullptr, "vt", "", "", TerminalKind::kVt},
      {nullptr, "auto", "\x1b[3;80R", wrap, TerminalKind::kVt},
      {nullptr, "auto", "\x1b[4;1R", wrap, TerminalKind::kBbs},
      {"auto", "auto", "\x1b[3;2R\x1b[3;80R", kProbe + wrap, TerminalKind::kVt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? c.terminal : "unset") + " " + c.early);
    if (c.terminal) setenv("ZARN_TERMINAL", c.terminal, 1);
    Connect(c.charset, "", c.early);
    EXPECT_EQ(fossil::CallerTerminal(0), c.kind);
    EXPECT_EQ(Sent(), c.query.empty() ? "" : c.query + kErase);
    fossil::ResetForTest();
    close(peer_);
    peer_ = -1;
    unsetenv("ZARN_TERMINAL");
  }
}

TEST_F(CharsetLineTest, AutoWithoutAnAnswerIsCp437AfterTheWait) {
  // Taken before the line opens, so the measured time covers the whole wait, which this test
  // really sits through.
  const uint64_t start = fossil::MonotonicMs();
  Connect("auto");
  EXPECT_GE(fossil::MonotonicMs() - start, CharsetProbe::kWaitMs);
  Send("\xdb");
  EXPECT_EQ(Sent(), kProbe + kErase + "\xdb");
  // Sent in one write because after the wait a partial answer is no longer held from one read to
  // the next. It still falls within the late window, so only the k is left.
  const std::string late = "\x1b[1;2Rk";  // a late answer never becomes keys
  ASSERT_EQ(write(peer_, late.data(), late.size()), ssize_t(late.size()));
  EXPECT_EQ(Received(), "k");
}

TEST_F(CharsetLineTest, UnknownSettingIsReportedAndCp437) {
  // Capture starts before Connect because the notice is written while the line opens. Connect also
  // checks the carrier, so a bad character set does not cost the caller the line.
  testing::internal::CaptureStderr();
  Connect("utf-8");
  std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("ZARN_CHARSET=utf-8: unknown character set"), std::string::npos);
  EXPECT_NE(message.find("- cp437"), std::string::npos);
  Send("\xdb");
  EXPECT_EQ(Sent(), "\xdb");
}

}  // namespace
