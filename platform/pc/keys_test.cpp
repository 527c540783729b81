/*
 * Checks the key decoder against a table of byte strings and the PC codes they must give, and then
 * its timing. The table runs twice, with each string fed whole and fed byte by byte, since a read
 * may cut a sequence anywhere. Times are plain numbers passed in, so the tests never sleep and can
 * hit the exact millisecond at which a wait ends.
 */
#include "platform/pc/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Keys = std::vector<pc::DecodedKey>;

pc::DecodedKey Ext(uint8_t scan) {
  return {0, scan};
}

// Input and the keys it must give, in order; an empty list means that the bytes are swallowed
// without a key.
struct Case {
  std::string bytes;
  Keys keys;
};

const std::vector<Case>& Cases() {
  // Some strings are split after \x1b because a hex escape takes in all hex digits that follow:
  // "\x1b" joined with "c" would be read as the single escape 1bc. Before h, j or q no split is
  // needed.
  static const std::vector<Case> cases = {
      // ASCII keys and the controls a terminal sends for PC keys
      {"a", {{'a', 0x1E}}},
      {"Q", {{'Q', 0x10}}},
      {"5", {{'5', 0x06}}},
      {" ", {{' ', 0x39}}},
      {"^", {{'^', 0x07}}},
      {"\r", {{13, 0x1C}}},
      {"\x7f", {{8, 0x0E}}},  // the terminal's Backspace key
      {"\x08", {{8, 0x0E}}},
      {"\t", {{9, 0x0F}}},
      {"\x03", {{3, 0x2E}}},   // Ctrl-C
      {"\x18", {{24, 0x2D}}},  // Ctrl-X
      // cursor keys, both forms
      {"\x1b[A", {Ext(72)}},
      {"\x1b[B", {Ext(80)}},
      {"\x1b[D", {Ext(75)}},
      {"\x1b[C", {Ext(77)}},
      {"\x1bOA", {Ext(72)}},
      {"\x1bOB", {Ext(80)}},
      {"\x1bOD", {Ext(75)}},
      {"\x1bOC", {Ext(77)}},
      // Home, End, Ins, Del, PgUp, PgDn
      {"\x1b[H", {Ext(71)}},
      {"\x1b[F", {Ext(79)}},
      {"\x1bOH", {Ext(71)}},
      {"\x1bOF", {Ext(79)}},
      {"\x1b[1~", {Ext(71)}},
      {"\x1b[4~", {Ext(79)}},
      {"\x1b[7~", {Ext(71)}},
      {"\x1b[8~", {Ext(79)}},
      {"\x1b[2~", {Ext(82)}},
      {"\x1b[3~", {Ext(83)}},
      {"\x1b[5~", {Ext(73)}},
      {"\x1b[6~", {Ext(81)}},
      // function keys in the xterm, VT220 and Linux console forms
      {"\x1bOP", {Ext(59)}},
      {"\x1bOS", {Ext(62)}},
      {"\x1b[11~", {Ext(59)}},
      {"\x1b[14~", {Ext(62)}},
      {"\x1b[15~", {Ext(63)}},
      {"\x1b[17~", {Ext(64)}},
      {"\x1b[21~", {Ext(68)}},
      {"\x1b[[A", {Ext(59)}},
      {"\x1b[[E", {Ext(63)}},
      {"\x1b[23~", {Ext(133)}},
      {"\x1b[24~", {Ext(134)}},
      // modifiers
      {"\x1b[1;5D", {Ext(115)}},   // Ctrl-Left
      {"\x1b[1;5C", {Ext(116)}},   // Ctrl-Right
      {"\x1b[1;3A", {Ext(152)}},   // Alt-Up
      {"\x1b[1;2P", {Ext(84)}},    // Shift-F1
      {"\x1b[15;5~", {Ext(98)}},   // Ctrl-F5
      {"\x1b[21;3~", {Ext(113)}},  // Alt-F10
      {"\x1b[Z", {Ext(15)}},       // Shift-Tab
      // Alt with a key
      {"\x1b"
       "c",
       {Ext(46)}},
      {"\x1bh", {Ext(35)}},
      {"\x1bj", {Ext(36)}},
      {"\x1b"
       "C",
       {Ext(46)}},
      {"\x1bq", {Ext(16)}},
      {"\x1bm", {Ext(50)}},
      {"\x1b"
       "1",
       {Ext(0x78)}},
      {"\x1b"
       "0",
       {Ext(0x81)}},
      {"\x1b\r", {Ext(0x1C)}},
      // text typed as UTF-8 becomes the CP437 character where there is one
      {"\xc3\xa4", {{0x84, 0}}},
      {"\xe2\x82\xac", {}},  // no euro sign in CP437
      // several keys in one read; reports with no PC key are dropped
      {"ab\x1b[Ac", {{'a', 0x1E}, {'b', 0x30}, Ext(72), {'c', 0x2E}}},
      {"\x1b\x1b[A", {{27, 0x01}, Ext(72)}},
      {"\x1b[I\x1b[<0;3;4Mx", {{'x', 0x2D}}},
      {"\x1b[99~", {}},
  };
  return cases;
}

Keys Decode(const std::string& bytes, bool byteByByte) {
  pc::KeyDecoder decoder;
  Keys keys;
  if (byteByByte) {
    // All bytes carry the same time, so no wait can run out between them.
    for (char c : bytes) decoder.Feed(std::string_view(&c, 1), 1000, keys);
  } else {
    decoder.Feed(bytes, 1000, keys);
  }
  // Ends whatever is still pending, so that a sequence wrongly left open shows up as an extra key
  // or a missing one.
  decoder.Expire(1000 + pc::KeyDecoder::kEscapeWaitMs, keys);
  return keys;
}

// Both codes as decimal numbers, so a failure prints readable text: the a key is (97,30).
std::string Show(const Keys& keys) {
  std::string s;
  for (const auto& k : keys)
    s += "(" + std::to_string(k.ascii) + "," + std::to_string(k.scan) + ")";
  return s;
}

TEST(KeyDecoderTest, SequencesGivePcCodes) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Show(Decode(c.bytes, false)), Show(c.keys)) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, SequencesSplitOverReadsGiveTheSameCodes) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Show(Decode(c.bytes, true)), Show(c.keys)) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, LoneEscapeAfterShortWait) {
  pc::KeyDecoder decoder;
  Keys keys;
  EXPECT_EQ(decoder.MillisecondsUntilExpiry(0), -1);
  decoder.Feed("\x1b", 100, keys);
  EXPECT_TRUE(keys.empty());
  // The ESC came at 100 and is due at 150, so 40 of the 50 milliseconds remain.
  EXPECT_EQ(decoder.MillisecondsUntilExpiry(110), 40);
  // One millisecond early the ESC must stay pending; at 150 exactly it becomes the Escape key.
  decoder.Expire(149, keys);
  EXPECT_TRUE(keys.empty());
  decoder.Expire(150, keys);
  EXPECT_EQ(Show(keys), Show({{27, 1}}));
  EXPECT_EQ(decoder.MillisecondsUntilExpiry(150), -1);
}

TEST(KeyDecoderTest, KeyLongAfterEscapeIsNotAlt) {
  pc::KeyDecoder decoder;
  Keys keys;
  decoder.Feed("\x1b", 100, keys);
  // 200 ms have passed without a call to Expire, so Feed itself has to end the ESC before it looks
  // at the c; otherwise this would be Alt-C.
  decoder.Feed("c", 300, keys);  // nobody asked in between
  EXPECT_EQ(Show(keys), Show({{27, 1}, {'c', 0x2E}}));
}

// The sequence takes 85 ms in all, longer than the wait, but no gap between its parts exceeds 45
// ms. It completes because each Feed restarts the wait: the one at 140 moves the end to 190.
TEST(KeyDecoderTest, RestOfSequenceInTimeCompletesIt) {
  pc::KeyDecoder decoder;
  Keys keys;
  decoder.Feed("\x1b[", 100, keys);
  decoder.Expire(140, keys);
  decoder.Feed("1;5", 140, keys);
  decoder.Expire(180, keys);
  decoder.Feed("C", 185, keys);
  EXPECT_EQ(Show(keys), Show({Ext(116)}));
}

TEST(KeyDecoderTest, CutSequencesEndAfterTheWait) {
  struct CutCase {
    std::string bytes;
    Keys keys;
  };
  // With nothing after them, ESC [ and ESC O count as Alt keys. A sequence that already has a
  // parameter, or a lone UTF-8 lead byte, gives no key.
  const CutCase cases[] = {
      {"\x1b[", {Ext(0x1A)}}, {"\x1bO", {Ext(0x18)}}, {"\x1b[1;", {}}, {"\xc3", {}}};
  for (const CutCase& c : cases) {
    pc::KeyDecoder decoder;
    Keys keys;
    decoder.Feed(c.bytes, 0, keys);
    decoder.Expire(pc::KeyDecoder::kEscapeWaitMs, keys);
    EXPECT_EQ(Show(keys), Show(c.keys)) << testing::PrintToString(c.bytes);
    decoder.Feed("a", 100, keys);  // and the decoder is ready for the next key
    // Had the expired bytes left any state behind, the a would be taken as part of the old
    // sequence and not come out as a plain key.
    EXPECT_EQ(keys.back(), (pc::DecodedKey{'a', 0x1E}));
  }
}

}  // namespace
