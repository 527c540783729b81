#include "session/chat.h"

#include <map>

#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::AttrAt;
using door_test::DoorFixture;
using door_test::ScreenRow;
using namespace session;

const std::string E = "\x1B";
const std::string kEol = E + "[K";
// What the chat sends when the key comes from the other side than the one before.
const std::string kCallerColour = E + "[0m" + E + "[0;36;40m";
// No reset is needed in this direction: bold is simply switched on. The caller's plain cyan has to
// send ESC [0m first, since bold would otherwise stay on from the sysop's yellow.
const std::string kSysopColour = E + "[1;33;40m";
const std::string kHelp = "Press Ctrl + R to re-draw screen and Ctrl + W to clear your screen";

// Takes column then row, like DoorGotoXY, while the escape sequence has the row first: Go(75, 2)
// gives ESC [2;75H.
std::string Go(int x, int y) {
  return E + "[" + std::to_string(y) + ";" + std::to_string(x) + "H";
}

std::string Trimmed(std::string row) {
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
  // erased and the result is empty.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// One key of the chat: from the local keyboard (extended: 0 and the scan code) or from
// the caller.
struct Key {
  bool local;
  uint8_t code;
  bool extended = false;
};

using Keys = std::vector<Key>;

Keys Sysop(const std::string& text) {
  Keys keys;
  // The cast keeps codes above 127 intact where char is signed: '\xFE' becomes 254, not -2.
  for (char c : text) keys.push_back({true, static_cast<uint8_t>(c)});
  return keys;
}
Keys Caller(const std::string& text) {
  Keys keys;
  for (char c : text) keys.push_back({false, static_cast<uint8_t>(c)});
  return keys;
}
Keys SysopExtended(uint8_t scan) {
  return {{true, scan, true}};
}
// Takes the left list by value and appends to that copy, so a case can chain several sides' keys
// in the order they are pressed.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ChatTest : public DoorFixture {
 protected:
  // A caller on line, the chat screen drawn, and the bytes of the drawing forgotten.
  fossil::MemoryLine& StartChat() {
    fossil::MemoryLine& line = CallerOnLine();
    state.sessionInfo.userName = "Test Caller";
    BeginChat();
    line.sent.clear();
    return line;
  }

  // Hands each key in, alone, to one ChatKey; true when the chat goes on after the last.
  bool Press(fossil::MemoryLine& line, const Keys& keys) {
    bool goesOn = true;
    // Keys go in one by one because TakeKey prefers the caller's byte: with a sysop "a" and a
    // caller "b" queued together, "b" would be taken first and the order of the case lost.
    for (const Key& k : keys) {
      EXPECT_TRUE(goesOn) << "the chat ended before all keys were pressed";
      if (!k.local) {
        line.incoming.push_back(static_cast<char>(k.code));
      } else if (k.extended) {
        // An extended key reads as 0 and then its scan code; ChatKey takes both in one call, so
        // nothing may be left over for the check after the loop.
        pc::PushKey(0, k.code);
      } else {
        pc::PushKey(k.code, 0);
      }
      goesOn = ChatKey();
    }
    EXPECT_FALSE(console::KeyPressed()) << "every key is taken by its own ChatKey";
    EXPECT_EQ(line.incoming, "");
    return goesOn;
  }

  // Rows 2-11 and 13-22 of the local screen: the listed ones hold their text, the others
  // are blank.
  static void ExpectHalves(const std::map<int, std::string>& rows) {
    // Both sides of the comparison lack trailing spaces, so a row that ends in a typed space is
    // listed without it. Unlisted rows must be blank, which catches text left behind by a scroll
    // or a wrap.
    for (int y = 2; y <= 22; ++y) {
      if (y == 12) continue;
      auto it = rows.find(y);
      EXPECT_EQ(Trimmed(ScreenRow(y)), it == rows.end() ? "" : it->second) << "row " << y;
    }
  }
};

TEST_F(ChatTest, EntryAnnouncesAndDrawsTheScreen) {
  fossil::MemoryLine& line = CallerOnLine();
  state.sessionInfo.userName = "Test Caller";
  pc::SetCursorType(0x1400);  // the menu hides the cursor
  BeginChat();
  EXPECT_EQ(line.sent, E + "[1;33;40m" + E + "[0m" + E + "[1;33;40m" +
                           "\r\n\r\nSysOp entering chat mode...\r\n" + E + "[0m" + E + "[1;33;40m" +
                           E + "[0;30m" + E + "[2J" + Go(1, 1) + E + "[1;37;40m" + E + "[0m" + E +
                           "[1;37;44m" + kEol + " \xFESYSOP\xFE" + Go(1, 12) + kEol +
                           " \xFETest Caller\xFE" + Go(1, 23) + kEol + E + "[1;33;44m" + E + "[0m" +
                           E + "[1;33;44m" + kHelp + E + "[0m" + E + "[1;33;40m" + Go(1, 2));
  EXPECT_EQ(Trimmed(ScreenRow(1)), " \xFESYSOP\xFE");
  EXPECT_EQ(Trimmed(ScreenRow(12)), " \xFETest Caller\xFE");
  EXPECT_EQ(Trimmed(ScreenRow(23)), kHelp);
  for (int y : {1, 12}) {
    EXPECT_EQ(AttrAt(2, y), 0x1F);
    EXPECT_EQ(AttrAt(80, y), 0x1F) << "the rest of row " << y << " is blue";
  }
  EXPECT_EQ(AttrAt(1, 23), 0x1E);
  EXPECT_EQ(AttrAt(80, 23), 0x1F);
  ExpectHalves({});
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 2);
  EXPECT_TRUE(pc::CursorVisible());
  EXPECT_FALSE(state.SysopKeysEnabled);
}

// One row of the table. The keys start from the state StartChat leaves: cursor at column 1 of row
// 2, yellow on black. A sysop's first key therefore sends no colour or move, while a caller's
// first ordinary key is preceded by kCallerColour and Go(1, 13).
struct ChatCase {
  const char* name;
  Keys keys;
  std::map<int, std::string> rows;  // the halves afterwards (other rows blank)
  std::string sent;                 // every byte the caller got for the keys
  bool goesOn = true;
};

class ChatCaseTest : public ChatTest, public ::testing::WithParamInterface<ChatCase> {};

TEST_P(ChatCaseTest, ShowsAndSends) {
  const ChatCase& c = GetParam();
  fossil::MemoryLine& line = StartChat();
  EXPECT_EQ(Press(line, c.keys), c.goesOn);
  ExpectHalves(c.rows);
  EXPECT_EQ(line.sent, c.sent);
  // Of the chat's keys only the sysop's Alt-H lowers DTR, and the table does not press it.
  EXPECT_FALSE(line.dtrLowered);
}

// 74 letters and " hello" make exactly 80 characters: the "o" fills the row, and the last space
// stands in column 75.
const std::string kA74(74, 'a');
const std::string kB80(80, 'b');

// The sysop's half filled by Enter, lines "1" to "10"; the last Enter scrolls it.
std::string TenSysopLines() {
  std::string s;
  for (int i = 1; i <= 10; ++i) s += std::to_string(i) + "\r";
  return s;
}
std::string TenSysopLinesSent() {
  std::string s;
  for (int i = 1; i <= 9; ++i) s += std::to_string(i) + Go(1, i + 2);
  s += "10";
  // ChatScrollArea works from the bottom up: rows 11 to 7 are only cleared, then rows 6 to 2 are
  // cleared and given lines "10" down to "6", which is y + 4. The Enter that caused the scroll
  // finally moves to row 7.
  for (int y = 11; y >= 7; --y) s += Go(1, y) + kEol;
  for (int y = 6; y >= 2; --y) s += Go(1, y) + kEol + std::to_string(y + 4) + "\r\n";
  return s + Go(1, 7);
}

// Nine Enters, then a full row 11 ending in " hello": the half scrolls and the word moves
// from the scrolled line (now row 6) to row 7.
std::string FullRowElevenSent() {
  std::string s;
  for (int y = 3; y <= 11; ++y) s += Go(1, y);
  s += kA74 + " hello";
  for (int y = 11; y >= 7; --y) s += Go(1, y) + kEol;
  s += Go(1, 6) + kEol + kA74 + " hello\r\n";
  // The four kept lines above the full one are empty, so each sends just its line break. The
  // string stops before the wrap, which the case itself adds.
  for (int y = 5; y >= 2; --y) s += Go(1, y) + kEol + "\r\n";
  return s;
}

// Some byte strings need the code beside them. In FullRowMovesItsLastWord six blanks from column
// 75 wipe the space and "hello", the word is written on row 3, and "!" follows without a move as
// the cursor is already in column 6. In BackspaceUpARow the cursor goes behind "ab" and the same
// key also deletes the "b". After Ctrl-W no move precedes the next character, since clearing ends
// on the half's first row. Extended keys send nothing, because ChatKey returns before it sets
// colour and cursor.
const ChatCase kCases[] = {
    {"SysopTypes", Sysop("hi"), {{2, "hi"}}, "hi"},
    {"CallerTypes", Caller("hi"), {{13, "hi"}}, kCallerColour + Go(1, 13) + "hi"},
    {"SidesAlternate",
     Sysop("a") + Caller("b") + Sysop("c") + Caller("d"),
     {{2, "ac"}, {13, "bd"}},
     "a" + kCallerColour + Go(1, 13) + "b" + kSysopColour + Go(2, 2) + "c" + kCallerColour +
         Go(2, 13) + "d"},
    {"SysopEnter", Sysop("ab\rc"), {{2, "ab"}, {3, "c"}}, "ab" + Go(1, 3) + "c"},
    {"CallerEnter",
     Caller("ab\rc"),
     {{13, "ab"}, {14, "c"}},
     kCallerColour + Go(1, 13) + "ab" + Go(1, 14) + "c"},
    {"Backspace", Sysop("abc\b"), {{2, "ab"}}, "abc\b \b"},
    {"BackspaceOnTheFirstRowDoesNothing", Sysop("\b"), {}, ""},
    {"CallerBackspaceOnTheFirstRow", Caller("\b"), {}, kCallerColour + Go(1, 13)},
    {"BackspaceUpARow", Sysop("ab\r\bx"), {{2, "ax"}}, "ab" + Go(1, 3) + Go(3, 2) + "\b \bx"},
    {"BackspaceUpToAnEmptyRow", Sysop("\r\b"), {}, Go(1, 3) + Go(1, 2) + "\b \b"},
    {"BackspaceUpToAFullRow",
     Sysop("\r\r" + kB80 + "\b"),
     {{4, std::string(79, 'b')}},
     Go(1, 3) + Go(1, 4) + kB80 + Go(80, 4) + " " + Go(80, 4)},
    {"FullRowMovesItsLastWord",
     Sysop(kA74 + " hello!"),
     {{2, kA74}, {3, "hello!"}},
     kA74 + " hello" + Go(75, 2) + "      " + Go(1, 3) + "hello!"},
    {"FullRowWithoutASpaceStays", Sysop(kB80 + "c"), {{2, kB80}, {3, "c"}}, kB80 + "c"},
    {"FullRowEndingInASpaceStays",
     Caller(std::string(79, 'b') + " c"),
     {{13, std::string(79, 'b')}, {14, "c"}},
     kCallerColour + Go(1, 13) + std::string(79, 'b') + " c"},
    {"SpaceOnlyInTheFirstColumn",
     Sysop(" " + std::string(79, 'b') + "c"),
     {{2, " " + std::string(79, 'b')}, {3, "c"}},
     " " + std::string(79, 'b') + "c"},
    {"FullHalfKeepsItsLastFiveRows",
     Sysop(TenSysopLines() + "x"),
     {{2, "6"}, {3, "7"}, {4, "8"}, {5, "9"}, {6, "10"}, {7, "x"}},
     TenSysopLinesSent() + "x"},
    {"FullLastRowScrollsThenMovesItsWord",
     Sysop(std::string(9, '\r') + kA74 + " hello"),
     {{6, kA74}, {7, "hello"}},
     FullRowElevenSent() + Go(75, 6) + "      " + Go(1, 7) + "hello"},
    {"CtrlYEmptiesTheLine", Sysop("abc\x19z"), {{2, "z"}}, "abc" + Go(1, 2) + kEol + "z"},
    {"CallerCtrlWClearsTheLowerHalfOnly",
     Sysop("top") + Caller("a\rb\x17z"),
     {{2, "top"}, {13, "z"}},
     "top" + kCallerColour + Go(1, 13) + "a" + Go(1, 14) + "b" + Go(1, 22) + kEol + Go(1, 21) +
         kEol + Go(1, 20) + kEol + Go(1, 19) + kEol + Go(1, 18) + kEol + Go(1, 17) + kEol +
         Go(1, 16) + kEol + Go(1, 15) + kEol + Go(1, 14) + kEol + Go(1, 13) + kEol + "z"},
    {"SysopCtrlWClearsTheUpperHalfOnly",
     Caller("low") + Sysop("a\x17"),
     {{13, "low"}},
     kCallerColour + Go(1, 13) + "low" + kSysopColour + Go(1, 2) + "a" + Go(1, 11) + kEol +
         Go(1, 10) + kEol + Go(1, 9) + kEol + Go(1, 8) + kEol + Go(1, 7) + kEol + Go(1, 6) + kEol +
         Go(1, 5) + kEol + Go(1, 4) + kEol + Go(1, 3) + kEol + Go(1, 2) + kEol},
    {"PrintableCodes",
     Caller("\x1C\x1D\x1E\x1F\x7F\x80\xFE\xFF"),
     {{13, "\x1C\x1D\x1E\x1F\x7F\x80\xFE"}},
     kCallerColour + Go(1, 13) + "\x1C\x1D\x1E\x1F\x7F\x80\xFE"},
    {"OtherControlCodesShowNothing",
     Sysop("\x01\x07\x1A") + Caller("\x09\x0A"),
     {},
     kCallerColour + Go(1, 13)},
    {"CallerEscapeIsIgnored",
     Caller("\x1B"
            "a"),
     {{13, "a"}},
     kCallerColour + Go(1, 13) + "a"},
    {"CallerZeroIsNoKey",
     Caller(std::string(1, '\0') + "#"),
     {{13, "#"}},
     kCallerColour + Go(1, 13) + "#"},
    {"SysopEscapeEnds", Sysop("a\x1B"), {{2, "a"}}, "a", false},
    {"SysopEscapeAfterTheCallerPutsTheCursorBack",
     Caller("b") + Sysop("\x1B"),
     {{13, "b"}},
     kCallerColour + Go(1, 13) + "b" + kSysopColour + Go(1, 2),
     false},
    {"AltBracketEndsLikeEscape", SysopExtended(27), {}, "", false},
    {"AltCInTheChatStartsNoSecondChat", SysopExtended(46) + Sysop("a"), {{2, "a"}}, "a"},
    {"OtherExtendedKeysDoNothing", SysopExtended(72) + SysopExtended(59), {}, ""},
};

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ChatCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChatTest, EachSideWritesInItsColour) {
  fossil::MemoryLine& line = StartChat();
  Press(line, Sysop("a") + Caller("b") + Sysop("c"));
  // Attributes hold the background in the high digit and the foreground in the low one: 0x0E is
  // colour 14 on black, 0x03 colour 3 on black.
  EXPECT_EQ(AttrAt(1, 2), 0x0E);
  EXPECT_EQ(AttrAt(2, 2), 0x0E);
  EXPECT_EQ(AttrAt(1, 13), 0x03);
}

TEST_F(ChatTest, AWrappedWordLeavesTheFullLine) {
  fossil::MemoryLine& line = StartChat();
  Press(line, Sysop(kA74 + " hello"));
  EXPECT_EQ(state.sysopLines[0], kA74);
  EXPECT_EQ(state.sysopLines[1], "hello");
  EXPECT_EQ(state.sysopRow, 3);
  EXPECT_EQ(console::WhereX(), 6);
  EXPECT_EQ(console::WhereY(), 3);
}

TEST_F(ChatTest, BackspaceUpToAFullRowLandsOnColumnEighty) {
  fossil::MemoryLine& line = StartChat();
  Press(line, Sysop("\r\r\r" + kB80 + "\b"));
  EXPECT_EQ(state.sysopRow, 5);
  EXPECT_EQ(state.sysopLines[3].size(), 79u);
  EXPECT_EQ(console::WhereX(), 80);
  EXPECT_EQ(console::WhereY(), 5);
}

TEST_F(ChatTest, SysopRedrawIsLocalOnly) {
  fossil::MemoryLine& line = StartChat();
  Press(line, Sysop("hi") + Caller("yo"));
  console::GotoXY(5, 5);
  // Written straight to the console, so the junk is in neither the stored lines nor the caller's
  // bytes; the redraw must wipe it from row 5 and from the header.
  console::Write("junk");
  console::GotoXY(1, 1);
  console::Write("junk");
  line.sent.clear();
  Press(line, Sysop("\x12"));
  EXPECT_EQ(Trimmed(ScreenRow(1)), " \xFESYSOP\xFE");
  EXPECT_EQ(Trimmed(ScreenRow(12)), " \xFETest Caller\xFE");
  EXPECT_EQ(Trimmed(ScreenRow(23)), kHelp);
  ExpectHalves({{2, "hi"}, {13, "yo"}});
  EXPECT_EQ(AttrAt(1, 2), 0x0E);
  EXPECT_EQ(AttrAt(1, 13), 0x03);
  EXPECT_EQ(AttrAt(1, 23), 0x1E);
  // The caller's screen is not drawn: the cursor goes back and the colours are set again.
  EXPECT_EQ(line.sent,
            kSysopColour + Go(3, 2) + Go(3, 2) + kSysopColour + E + "[0m" + kSysopColour);
  EXPECT_EQ(console::WhereX(), 3);
  EXPECT_EQ(console::WhereY(), 2);
  line.sent.clear();
  Press(line, Sysop("!"));
  // The redraw leaves the cursor behind "hi" and the colour at 14, just what the sysop's next key
  // needs, so only the character is sent.
  EXPECT_EQ(line.sent, "!");
  EXPECT_EQ(AttrAt(3, 2), 0x0E) << "typing goes on on black";
}

TEST_F(ChatTest, CallerRedrawDrawsBothScreensWithPlainHeaders) {
  fossil::MemoryLine& line = StartChat();
  Press(line, Sysop("hi\rthere") + Caller("yo"));
  line.sent.clear();
  Press(line, Caller("\x12"));
  // Nothing precedes the clearing, because the caller also pressed the key before and colour and
  // cursor were already right. On the help row there is no reset between the colour and the text,
  // unlike in BeginChat: the blue background is set again on the console alone.
  EXPECT_EQ(line.sent, E + "[0;30m" + E + "[2J" + Go(1, 1) + E + "[1;37;40m" + E + "[0m" + E +
                           "[1;37;44m" + kEol + " " + Go(1, 12) + kEol + " Test Caller" +
                           Go(1, 23) + kEol + E + "[1;33;44m" + kHelp + E + "[0m" + E +
                           "[1;33;40m" + Go(1, 2) + E + "[1;33;40m" + Go(1, 2) + "hi\r\n" +
                           "there\r\n" + kCallerColour + Go(1, 13) + "yo\r\n" + Go(3, 13) + E +
                           "[1;33;40m" + E + "[0m" + E + "[1;33;40m");
  EXPECT_EQ(Trimmed(ScreenRow(1)), "");
  // The trimmed row is empty because its header is a single space; the attribute shows that the
  // blue bar is drawn all the same.
  EXPECT_EQ(AttrAt(1, 1), 0x1F);
  EXPECT_EQ(Trimmed(ScreenRow(12)), " Test Caller");
  EXPECT_EQ(Trimmed(ScreenRow(23)), kHelp);
  EXPECT_EQ(AttrAt(1, 23), 0x1E) << "the help text on blue, as the caller sees it";
  ExpectHalves({{2, "hi"}, {3, "there"}, {13, "yo"}});
  EXPECT_EQ(console::WhereX(), 3);
  EXPECT_EQ(console::WhereY(), 13);
  line.sent.clear();
  Press(line, Caller("u"));
  // The redraw ends in colour 14, so the caller's next key sends its own colour again, but no
  // move, as the cursor already stands in column 3 of row 13.
  EXPECT_EQ(line.sent, kCallerColour + "u");
  EXPECT_EQ(AttrAt(3, 13), 0x03);
}

// A full line has already moved the local cursor on: the redraw puts the next line on the
// next row, on both screens.
TEST_F(ChatTest, RedrawKeepsTheRowAfterAFullLine) {
  fossil::MemoryLine& line = StartChat();
  Press(line, Sysop(kB80 + "abc"));
  Press(line, Sysop("\x12"));
  ExpectHalves({{2, kB80}, {3, "abc"}});
  line.sent.clear();
  Press(line, Caller("\x12"));
  ExpectHalves({{2, kB80}, {3, "abc"}});
  // The caller does get a line break after the full line: a terminal that wraps only with the next
  // character is still on that row. Sent to the console too, the break would leave a blank row
  // there.
  EXPECT_NE(line.sent.find(kB80 + "\r\nabc\r\n"), std::string::npos);
}

// The scroll shows a full line as the redraw does: the local cursor ends where the caller's
// does, on the row after it.
TEST_F(ChatTest, ScrolledFullLineLeavesTheCursorWhereTheCallersIs) {
  fossil::MemoryLine& line = StartChat();
  // Five Enters lead to row 18, the 80 letters fill it and move on to row 19, and three more
  // Enters reach row 22, the last. Row 18 is the oldest of the five rows a scroll keeps, so its
  // full line lands on row 13.
  Press(line, Caller("\r\r\r\r\r" + kB80 + "\r\r\r"));
  line.sent.clear();
  // A full last row ending in a space: the half scrolls, and no word moves after it.
  Press(line, Caller(std::string(79, 'c') + " "));
  ExpectHalves({{13, kB80}, {17, std::string(79, 'c')}});
  // Rows are drawn from the bottom up, so row 13 comes last and its line break ends the output.
  EXPECT_TRUE(line.sent.ends_with(Go(1, 13) + kEol + kB80 + "\r\n")) << line.sent;
  EXPECT_EQ(console::WhereX(), 1);
  // The cursor rests below the last row drawn, not on the side's current row 18; ChatKey moves it
  // there before the next key is handled.
  EXPECT_EQ(console::WhereY(), 14);
}

TEST_F(ChatTest, AltHInTheChatHangsUpAndTheDoorEndsWithFive) {
  fossil::MemoryLine& line = StartChat();
  // Alt-H lowers DTR but does not end the chat by itself, so ChatKey still returns true. The next
  // call finds the carrier gone while waiting for a key, and that ends the door.
  EXPECT_TRUE(Press(line, SysopExtended(35)));
  EXPECT_TRUE(line.dtrLowered);
  EXPECT_EQ(door_test::ExitCodeOf([] { ChatKey(); }), 5);
  EXPECT_EQ(ScreenRow(1).substr(0, 15), "\xFE Carrier lost!");
}

TEST_F(ChatTest, CallerHangingUpEndsTheDoorWithFive) {
  fossil::MemoryLine& line = StartChat();
  Press(line, Caller("bye"));
  // Here the carrier drops without HangUp; the wait in ChatKey notices it through RemoteKeyReady,
  // with no key pressed.
  line.carrier = false;
  EXPECT_EQ(door_test::ExitCodeOf([] { ChatKey(); }), 5);
}

TEST_F(ChatTest, TheWholeChatEndsOnTheSysopsEscape) {
  fossil::MemoryLine& line = CallerOnLine();
  // Here the keys are queued together, so the caller's bytes are taken first. If the caller's ESC
  // ended the chat, the sysop's three keys would still be waiting afterwards, which the KeyWaiting
  // check would show.
  line.incoming = "hi\x1B";
  pc::PushKey('o', 0);
  pc::PushKey('k', 0);
  pc::PushKey(27, 1);
  SysopChat();
  EXPECT_FALSE(KeyWaiting());
  const std::string end = E + "[0m" + E + "[1;33;40m" + E + "[0;30m" + E + "[2J" + Go(1, 1) + E +
                          "[1;33;40m" + "One moment...\r\n\r\n";
  // Must stop the test when it fails: the subtraction below would wrap around on a shorter string
  // and substr would throw.
  ASSERT_GE(line.sent.size(), end.size());
  EXPECT_EQ(line.sent.substr(line.sent.size() - end.size()), end);
  EXPECT_EQ(Trimmed(ScreenRow(1)), "One moment...");
  EXPECT_EQ(Trimmed(ScreenRow(2)), "");
  EXPECT_EQ(AttrAt(1, 1), 0x0E);
}

TEST_F(ChatTest, WorksInALocalSession) {
  state.sessionInfo.userName = "";
  session::state.ansiOn = true;
  BeginChat();
  EXPECT_EQ(Trimmed(ScreenRow(12)), " \xFE\xFE");
  pc::PushKey('o', 0);
  pc::PushKey('k', 0);
  pc::PushKey(27, 1);
  while (ChatKey()) {
  }
  ExpectHalves({{2, "ok"}});
}

}  // namespace
