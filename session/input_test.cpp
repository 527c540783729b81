#include "session/input.h"

#include <signal.h>

#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::DoorFixture;
using namespace session;

class InputTest : public DoorFixture {};

TEST_F(InputTest, CallerByteGoesBeforeAWaitingLocalKey) {
  fossil::MemoryLine& line = CallerOnLine();
  line.incoming = "c";
  pc::PushKey('l', 0x26);
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(TakeKey(), 'c');
  EXPECT_FALSE(state.lastKeyLocal);
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(TakeKey(), 'l');
  EXPECT_TRUE(state.lastKeyLocal);
  EXPECT_FALSE(KeyWaiting());
}

// Under a caller's flood the sysop's keys still get through: with both sides waiting they
// take turns, the caller first.
TEST_F(InputTest, BothSidesWaitingTakeTurns) {
  fossil::MemoryLine& line = CallerOnLine();
  line.incoming = "abcd";
  pc::PushKey('1', 0x02);
  pc::PushKey('2', 0x03);
  state.SysopKeysEnabled = false;  // as in the menu: the extended key comes as 0, then its code
  pc::PushKey(0, 72);              // whose two codes stay together
  std::string order;
  while (KeyWaiting()) order += static_cast<char>(TakeKey());
  EXPECT_EQ(order, "a1b2c" + std::string(1, '\0') + "Hd");
}

TEST_F(InputTest, LocalSessionMakesNoFossilCall) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(state.comPort);
  line.incoming = "x";
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(RemoteKeyReady());
  pc::PushKey(0, 72);
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(GetKey(), 72);
  EXPECT_EQ(line.calls, 0);
}

struct KeyCase {
  const char* name;
  std::string caller;          // bytes from the caller
  std::vector<uint8_t> codes;  // GetKey results, one call each
  std::string left;            // caller bytes not yet taken afterwards
};

class GetKeyCallerTest : public DoorFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GetKeyCallerTest, Translates) {
  fossil::MemoryLine& line = CallerOnLine();
  line.incoming = GetParam().caller;
  for (uint8_t expected : GetParam().codes) EXPECT_EQ(GetKey(), expected);
  EXPECT_EQ(line.incoming, GetParam().left);
  EXPECT_FALSE(state.lastKeyLocal);
}

// 'H' is 72 and 'P' is 80, the same codes as Up and Down, so a GetKey result alone cannot tell the
// letter from the arrow.
const KeyCase kKeyCases[] = {
    {"Up", "\x1B[A", {72}, ""},
    {"Down", "\x1B[B", {80}, ""},
    {"Right", "\x1B[C", {77}, ""},
    {"Left", "\x1B[D", {75}, ""},
    {"Home", "\x1B[H", {71}, ""},
    {"End", "\x1B[K", {79}, ""},
    {"OtherFinal", "\x1B[Z", {0}, ""},
    {"NoBracket", "\x1Bxq", {0}, "q"},  // two bytes taken
    {"ThreeInARow", "\x1B[B\x1B[B\x1B[A", {80, 80, 72}, ""},
    {"Del", "\x7F", {83}, ""},
    {"Caret", "^", {71}, ""},
    {"CtrlX", "\x18", {24}, ""},
    {"Enter", "\r", {13}, ""},
    {"PlainLetters", "HPh", {'H', 'P', 'h'}, ""},
    {"Byte255", "\xFF", {255}, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, GetKeyCallerTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, LocalKeysPassUnchanged) {
  CallerOnLine();
  pc::PushKey(0, 80);
  pc::PushKey(127, 0x0E);
  pc::PushKey('^', 0x07);
  pc::PushKey(27, 0x01);
  EXPECT_EQ(GetKey(), 80);  // an extended key comes as its scan code alone
  EXPECT_TRUE(state.lastKeyLocal);
  EXPECT_EQ(GetKey(), 127);
  EXPECT_EQ(GetKey(), '^');
  EXPECT_EQ(GetKey(), 27);  // a local ESC is no sequence
}

TEST_F(InputTest, CallerEscapeTakesTheNextKeysFromEitherSide) {
  fossil::MemoryLine& line = CallerOnLine();
  line.incoming = "\x1B";
  pc::PushKey('[', 0x1A);
  pc::PushKey('B', 0x30);
  // The caller's ESC is completed by the two local keys, and ESC [ B gives 80 as if all three had
  // come over the line.
  EXPECT_EQ(GetKey(), 80);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(InputTest, LostCarrierEndsTheDoorWithFive) {
  fossil::MemoryLine& line = CallerOnLine();
  line.incoming = "x";
  line.carrier = false;
  EXPECT_EQ(door_test::ExitCodeOf([] { KeyWaiting(); }), 5);
  EXPECT_EQ(door_test::ScreenRow(1).substr(0, 15), "\xFE Carrier lost!");
  // CarrierLost writes through the console alone, so its message does not go out to the port.
  EXPECT_EQ(line.sent, "");
}

TEST_F(InputTest, LostCarrierWhileWaitingForAKey) {
  fossil::MemoryLine& line = CallerOnLine();
  line.carrier = false;
  EXPECT_EQ(door_test::ExitCodeOf([] { GetKey(); }), 5);
}

TEST_F(InputTest, TheHostsHangUpSignalIsALostCarrier) {
  // The host sends SIGHUP when the caller drops, before the line shows it; with a caller
  // on line or none, the next wait for a key ends the door.
  for (bool onLine : {true, false}) {
    SCOPED_TRACE(onLine);
    if (onLine) CallerOnLine();
    console::ClearScreen();
    EXPECT_EQ(door_test::ExitCodeOf([] {
                raise(SIGHUP);
                GetKey();
              }),
              5);
    EXPECT_EQ(door_test::ScreenRow(1).substr(0, 15), "\xFE Carrier lost!");
    fossil::ResetForTest();
    session::state.remoteActive = false;
  }
}

TEST_F(InputTest, LostCarrierIsSeenEvenWithALocalKeyTaken) {
  fossil::MemoryLine& line = CallerOnLine();
  line.carrier = false;
  pc::PushKey('a', 0x1E);
  ASSERT_TRUE(KeyWaiting());  // the local key answers first
  // TakeKey looks at the caller's side before the local queue, so it meets the lost carrier
  // although 'a' is waiting.
  EXPECT_EQ(door_test::ExitCodeOf([] { TakeKey(); }), 5);
}

TEST_F(InputTest, WithSysopKeysOffAnExtendedKeyComesAsTwoCodes) {
  CallerOnLine();
  state.SysopKeysEnabled = false;
  pc::PushKey(0, 80);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), 80);
  EXPECT_TRUE(state.lastKeyLocal);
}

TEST_F(InputTest, HangUpLowersDtrEvenInALocalSession) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(state.comPort);
  HangUp();
  EXPECT_TRUE(line.dtrLowered);
}

}  // namespace
