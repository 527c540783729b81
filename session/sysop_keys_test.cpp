#include "session/sysop_keys.h"

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"
#include "platform/pc/presenter.h"
#include "session/chat.h"
#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::DoorFixture;
using door_test::ExitCodeOf;
using namespace session;

class SysopKeysTest : public DoorFixture {};

const std::string kChatStart = "SysOp entering chat mode...";

// Every key-taking path of the door: the menu's GetKey, and KeyWaiting with TakeKey as the
// continue prompts and the advert display use them.
enum class Path { kGetKey, kTakeKey };

uint8_t NextKey(Path path) {
  if (path == Path::kGetKey) return GetKey();
  WaitForKey();
  return TakeKey();
}

struct DispatchCase {
  const char* name;
  Path path;
};

class DispatchTest : public DoorFixture, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, AltHHangsUpAndGivesItsScanCode) {
  fossil::MemoryLine& line = CallerOnLine();
  pc::PushKey(0, kScanAltH);
  EXPECT_EQ(NextKey(GetParam().path), kScanAltH);
  EXPECT_TRUE(state.lastKeyLocal);
  EXPECT_TRUE(line.dtrLowered);
  EXPECT_EQ(line.sent, "");
  // The hang-up is seen at the next look for a key.
  EXPECT_EQ(ExitCodeOf([] { KeyWaiting(); }), 5);
}

TEST_P(DispatchTest, AltCRunsTheChatAndEndsTheDoorWithFive) {
  fossil::MemoryLine& line = CallerOnLine();
  pc::PushKey(0, kScanAltC);
  pc::PushKey('h', 0);
  pc::PushKey(27, 1);
  const Path path = GetParam().path;
  EXPECT_EQ(ExitCodeOf([path] { NextKey(path); }), 5);
  EXPECT_NE(line.sent.find(kChatStart), std::string::npos);
  EXPECT_NE(line.sent.find("h"), std::string::npos);
  EXPECT_EQ(door_test::ScreenRow(1).substr(0, 13), "One moment...");
  EXPECT_FALSE(line.dtrLowered);
}

TEST_P(DispatchTest, OtherExtendedKeysGiveTheirScanCode) {
  fossil::MemoryLine& line = CallerOnLine();
  for (uint8_t scan : {uint8_t{72}, uint8_t{59}, uint8_t{27}}) {
    pc::PushKey(0, scan);
    EXPECT_EQ(NextKey(GetParam().path), scan);
    EXPECT_TRUE(state.lastKeyLocal);
  }
  EXPECT_EQ(line.sent, "");
  EXPECT_FALSE(line.dtrLowered);
  EXPECT_TRUE(state.SysopKeysEnabled);
}

INSTANTIATE_TEST_SUITE_P(Paths, DispatchTest,
                         ::testing::Values(DispatchCase{"GetKey", Path::kGetKey},
                                           DispatchCase{"TakeKey", Path::kTakeKey}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SysopKeysTest, AltCWorksInALocalSession) {
  session::state.ansiOn = true;
  pc::PushKey(0, kScanAltC);
  pc::PushKey(27, 1);
  EXPECT_EQ(ExitCodeOf([] { GetKey(); }), 5);
  EXPECT_EQ(door_test::ScreenRow(1).substr(0, 13), "One moment...");
}

// What a caller might send to reach the sysop's keys: every byte, every byte after a 0 (as
// the local keyboard's extended keys come), ESC, ESC [ and ESC O before every byte, and
// xterm's sequences for the cursor, editing and function keys with every modifier.
std::string CallerAttempts() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  for (int b = 0; b < 256; ++b) s += std::string(1, '\0') + static_cast<char>(b);
  for (const char* prefix : {"\x1B", "\x1B[", "\x1BO", "\x1B\x1B"})
    for (int b = 0; b < 256; ++b) s += prefix + std::string(1, static_cast<char>(b));
  for (int m = 1; m <= 16; ++m) {
    for (char final : std::string("ABCDEFHPQRS")) s += "\x1B[1;" + std::to_string(m) + final;
    for (int n = 1; n <= 34; ++n) s += "\x1B[" + std::to_string(n) + ";" + std::to_string(m) + "~";
  }
  return s + "end";  // no ESC at the very end waits for a key of the sysop's
}

TEST_F(SysopKeysTest, TheAttemptsHoldWhatTheLocalKeyboardGivesForTheSysopKeys) {
  pc::KeyDecoder decoder;
  std::vector<pc::DecodedKey> keys;
  decoder.Feed(CallerAttempts(), 0, keys);
  for (uint8_t scan : {kScanAltC, kScanAltH, kScanAltJ}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), pc::DecodedKey{0, scan}), keys.end())
        << "scan code " << int(scan);
  }
}

TEST_F(SysopKeysTest, NoCallerByteReachesTheSysopKeys) {
  for (Path path : {Path::kGetKey, Path::kTakeKey}) {
    SCOPED_TRACE(path == Path::kGetKey ? "GetKey" : "TakeKey");
    fossil::MemoryLine& line = CallerOnLine();
    line.incoming = CallerAttempts();
    // A local key always waits (the two sides take turns): a chat started by mistake would
    // take it and go on waiting.
    EXPECT_EQ(ExitCodeOf([&line, path] {
                while (!line.incoming.empty()) {
                  if (!console::KeyPressed()) pc::PushKey('s', 0x1F);
                  NextKey(path);
                }
              }),
              -1);
    if (!console::KeyPressed()) pc::PushKey('s', 0x1F);
    EXPECT_EQ(line.sent, "") << "no chat";
    EXPECT_FALSE(line.dtrLowered) << "no hang-up";
    EXPECT_TRUE(state.SysopKeysEnabled);
    ASSERT_TRUE(KeyWaiting());
    EXPECT_EQ(TakeKey(), 's');
    EXPECT_TRUE(state.lastKeyLocal);
  }
}

// The terminal bytes the presenter writes for the model must be its own sequences and
// glyphs only: no control byte, no C1 control, no sequence of the caller's.
void ExpectOnlyPresenterBytes(const std::string& out) {
  size_t i = 0;
  while (i < out.size()) {
    const uint8_t b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B) {
      ASSERT_LT(i + 1, out.size());
      ASSERT_EQ(out[i + 1], '[') << "at " << i;
      size_t j = i + 2;
      while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';' ||
                                out[j] == '?' || out[j] == ' '))
        ++j;
      ASSERT_LT(j, out.size());
      ASSERT_NE(std::string("HmJKhlq").find(out[j]), std::string::npos)
          << "sequence ending in " << out[j] << " at " << i;
      i = j + 1;
      continue;
    }
    ASSERT_GE(b, 0x20) << "control byte " << int(b) << " at " << i;
    ASSERT_NE(b, 0x7F) << "at " << i;
    if (b == 0xC2 && i + 1 < out.size()) {
      const uint8_t next = static_cast<uint8_t>(out[i + 1]);
      ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 control at " << i;
    }
    ++i;
  }
}

TEST_F(SysopKeysTest, WhatACallerTypesInTheChatReachesTheSysopAsGlyphsOnly) {
  fossil::MemoryLine& line = CallerOnLine();
  BeginChat();
  line.incoming = CallerAttempts();
  while (!line.incoming.empty()) ASSERT_TRUE(ChatKey()) << "only the sysop ends the chat";
  EXPECT_FALSE(line.dtrLowered);
  line.incoming =
      "\x17\x1B\x1C\x1D\x1E\x1F\x7F\x9B\x9D\xFE";  // Ctrl-W, ESC, glyph codes, CP437's CSI
  while (!line.incoming.empty()) ChatKey();

  pc::Presenter presenter;
  std::string out;
  presenter.Render(out);
  ExpectOnlyPresenterBytes(out);
  std::string glyphs;
  for (uint8_t code : {0x1C, 0x1D, 0x1E, 0x1F, 0x7F, 0x9B, 0x9D, 0xFE})
    pc::AppendCp437Utf8(glyphs, code);
  EXPECT_NE(out.find(glyphs), std::string::npos) << "shown as their glyphs: ∟↔▲▼⌂¢¥■";
}

}  // namespace
