#include "door32/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using door32::DropFileKind;

bool Door32Sys(std::string_view text, door32::DropFile* drop, door32::DropFileError* error) {
  return door32::ParseDropFile(DropFileKind::kDoor32Sys, text, 0, drop, error);
}

// The eleven lines of a telnet caller on socket 5, joined with the line end given.
std::string File(const std::string& end = "\r\n", std::vector<std::string> lines = {}) {
  std::vector<std::string> all = {
      "2", "5", "38400", "Mystic BBS 1.12", "17", "Ann Example", "Annie", "50", "60", "1", "3"};
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty()) all[i] = lines[i] == "<empty>" ? "" : lines[i];
  std::string text;
  for (const std::string& line : all) text += line + end;
  return text;
}

TEST(DropFileTest, ReadsTheLinesTheDoorUses) {
  struct Case {
    std::string what, text;
  };
  const Case cases[] = {
      {"CR LF", File("\r\n")},
      {"LF", File("\n")},
      {"no end after the last line", File("\n").substr(0, File("\n").size() - 1)},
      {"end-of-file byte", File("\r\n") + "\x1a"},
      {"lines after the eleventh", File("\n") + "extra\nmore\n"},
      {"spaces around numbers",
       File("\n", {" 2 ", "5\t", " 38400", "", "", "", "", "", "", " 1", "3 "})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door32::DropFile drop;
    door32::DropFileError error;
    ASSERT_TRUE(Door32Sys(c.text, &drop, &error)) << error.message;
    EXPECT_EQ(drop.commType, 2);
    EXPECT_EQ(drop.commHandle, 5);
    EXPECT_EQ(drop.baudRate, 38400);
    EXPECT_EQ(drop.bbsName, "Mystic BBS 1.12");
    EXPECT_EQ(drop.realName, "Ann Example");
    EXPECT_EQ(drop.alias, "Annie");
    EXPECT_EQ(drop.emulation, 1);
    EXPECT_EQ(drop.node, 3);
  }
}

TEST(DropFileTest, NegativeHandleAndEmptyNamesAreFine) {
  door32::DropFile drop;
  door32::DropFileError error;
  ASSERT_TRUE(Door32Sys(File("\n", {"0", "-1", "0", "", "", "<empty>", "<empty>"}), &drop, &error));
  EXPECT_EQ(drop.commHandle, -1);
  EXPECT_EQ(drop.realName, "");
}

TEST(DropFileTest, NamesTheLineOfWhatIsWrong) {
  struct Case {
    std::string what, text;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {"empty file", "", 1, "comm type is missing: the file has no lines"},
      {"one line", "2\n", 2, "comm or socket handle is missing: the file has 1 line,"},
      {"ten lines", File("\n").substr(0, File("\n").rfind("3\n")), 11,
       "node number is missing: the file has 10 lines, a DOOR32.SYS has 11"},
      {"comm type 3", File("\n", {"3"}), 1, "comm type \"3\" is not 0 (local), 1 (serial) or 2"},
      {"comm type a word", File("\n", {"telnet"}), 1, "comm type \"telnet\" is not"},
      {"handle not a number", File("\n", {"", "5x"}), 2,
       "comm or socket handle \"5x\" is not a whole number"},
      {"baud negative", File("\n", {"", "", "-300"}), 3, "baud rate \"-300\" is not"},
      {"baud huge", File("\n", {"", "", "12345678901"}), 3, "baud rate"},
      {"emulation 5", File("\n", {"", "", "", "", "", "", "", "", "", "5"}), 10,
       "emulation \"5\" is not 0 (ASCII)"},
      {"node empty", File("\n", {"", "", "", "", "", "", "", "", "", "", "<empty>"}), 11,
       "node number \"\" is not a whole number"},
      {"control bytes shown escaped", File("\n", {"\x1b[2J"}), 1, "comm type \"\\x1b[2J\""},
      {"CR alone does not end a line", "2\r5\r38400\r", 2, "the file has 1 line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door32::DropFile drop;
    door32::DropFileError error;
    EXPECT_FALSE(Door32Sys(c.text, &drop, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

// DOOR.SYS of a caller on COM1, in the old form (31 lines) or the newer one (52), with the
// lines given replaced (1-based).
std::string DoorSys(int count, std::vector<std::pair<int, std::string>> replaced = {},
                    const std::string& end = "\r\n") {
  std::vector<std::string> lines(count, "x");
  lines[0] = "COM1:";
  lines[1] = "19200";
  lines[3] = "2";
  lines[9] = "Ann Example";
  lines[19] = "GR";
  lines[20] = "43";
  if (count >= 36) lines[35] = "Annie";
  for (const auto& [line, text] : replaced) lines[line - 1] = text;
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// DORINFOn.DEF of a caller on COM2, with the lines given replaced (1-based).
std::string DorInfo(std::vector<std::pair<int, std::string>> replaced = {},
                    const std::string& end = "\r\n") {
  std::vector<std::string> lines = {"Test BBS", "Sam", "Sysop",   "COM2", "38400 BAUD,N,8,1",
                                    "0",        "ANN", "EXAMPLE", "Here", "1",
                                    "50",       "60",  "-1"};
  for (const auto& [line, text] : replaced) lines[line - 1] = text;
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

TEST(DropFileTest, KindFollowsTheFileName) {
  struct Case {
    std::string path;
    DropFileKind kind;
    long node;
  };
  const Case cases[] = {
      {"/bbs/node1/DOOR32.SYS", DropFileKind::kDoor32Sys, 0},
      {"/bbs/node1/door.sys", DropFileKind::kDoorSys, 0},
      {"Door.Sys", DropFileKind::kDoorSys, 0},
      {"/bbs/DORINFO1.DEF", DropFileKind::kDorInfo, 1},
      {"/bbs/dorinfo12.def", DropFileKind::kDorInfo, 12},
      {"DORINFO.DEF", DropFileKind::kDorInfo, 1},
      {"/bbs/DORINFOX.DEF", DropFileKind::kDoor32Sys, 0},  // not a node number
      {"/bbs/door.sys/drop.txt", DropFileKind::kDoor32Sys, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    long node = 0;
    EXPECT_EQ(door32::KindOfDropFile(c.path, &node), c.kind);
    EXPECT_EQ(node, c.node);
  }
}

TEST(DropFileTest, DoorSysAndDorInfoGiveWhatTheDoorUses) {
  struct Case {
    std::string what;
    DropFileKind kind;
    std::string text;
    int commType;
    long port, baud;
    std::string realName, alias;
    int emulation;
    long node;
    int screenLines;
  };
  const Case cases[] = {
      {"DOOR.SYS old form", DropFileKind::kDoorSys, DoorSys(31), 1, 1, 19200, "Ann Example", "", 1,
       2, 43},
      {"DOOR.SYS newer form, LF", DropFileKind::kDoorSys, DoorSys(52, {}, "\n"), 1, 1, 19200,
       "Ann Example", "Annie", 1, 2, 43},
      {"DOOR.SYS local, no graphics, any case", DropFileKind::kDoorSys,
       DoorSys(52, {{1, "com0:"}, {20, "ng"}, {21, "300"}}) + "\x1a", 0, 0, 19200, "Ann Example",
       "Annie", 0, 2, 255},
      {"DOOR.SYS port without a colon", DropFileKind::kDoorSys, DoorSys(31, {{1, "COM2"}}), 1, 2,
       19200, "Ann Example", "", 1, 2, 43},
      {"DORINFO", DropFileKind::kDorInfo, DorInfo(), 1, 2, 38400, "ANN EXAMPLE", "", 1, 4, 0},
      {"DORINFO local, oldest ANSI, LF", DropFileKind::kDorInfo,
       DorInfo({{4, "COM0"}, {5, "0 BAUD,N,8,1"}, {10, "2"}}, "\n"), 0, 0, 0, "ANN EXAMPLE", "", 1,
       4, 0},
      {"DORINFO ASCII, no last name", DropFileKind::kDorInfo, DorInfo({{8, ""}, {10, "0"}}), 1, 2,
       38400, "ANN", "", 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door32::DropFile drop;
    door32::DropFileError error;
    ASSERT_TRUE(door32::ParseDropFile(c.kind, c.text, 4, &drop, &error)) << error.message;
    EXPECT_EQ(drop.commType, c.commType);
    EXPECT_EQ(drop.commHandle, c.port);
    EXPECT_EQ(drop.baudRate, c.baud);
    EXPECT_EQ(drop.realName, c.realName);
    EXPECT_EQ(drop.alias, c.alias);
    EXPECT_EQ(drop.emulation, c.emulation);
    EXPECT_EQ(drop.node, c.node);
    EXPECT_EQ(drop.screenLines, c.screenLines);
  }
}

TEST(DropFileTest, DoorSysAndDorInfoNameTheLineOfWhatIsWrong) {
  struct Case {
    std::string what;
    DropFileKind kind;
    std::string text;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {"DOOR.SYS empty", DropFileKind::kDoorSys, "", 1, "port is missing: the file has no lines"},
      {"DOOR.SYS 30 lines", DropFileKind::kDoorSys, DoorSys(30), 31,
       "daily download limit is missing: the file has 30 lines, a DOOR.SYS has 31"},
      {"DOOR.SYS port", DropFileKind::kDoorSys, DoorSys(31, {{1, "LPT1:"}}), 1,
       "port \"LPT1:\" is not COM0: (local) or a COM port"},
      {"DOOR.SYS baud", DropFileKind::kDoorSys, DoorSys(31, {{2, "fast"}}), 2,
       "baud rate \"fast\" is not a whole number"},
      {"DOOR.SYS node", DropFileKind::kDoorSys, DoorSys(31, {{4, ""}}), 4, "node number \"\""},
      {"DOOR.SYS graphics", DropFileKind::kDoorSys, DoorSys(31, {{20, "ANSI"}}), 20,
       "graphics mode \"ANSI\" is not GR (ANSI), NG (none) or 7E"},
      {"DOOR.SYS screen length", DropFileKind::kDoorSys, DoorSys(31, {{21, "-5"}}), 21,
       "screen length \"-5\""},
      {"DORINFO 12 lines", DropFileKind::kDorInfo, DorInfo().substr(0, DorInfo().rfind("-1")), 13,
       "FOSSIL is missing: the file has 12 lines, a DORINFOn.DEF has 13"},
      {"DORINFO port", DropFileKind::kDorInfo, DorInfo({{4, "\x1b[2J"}}), 4,
       "port \"\\x1b[2J\" is not COM0 (local) or a COM port"},
      {"DORINFO baud", DropFileKind::kDorInfo, DorInfo({{5, "BAUD,N,8,1"}}), 5,
       "baud rate \"BAUD,N,8,1\" is not a speed"},
      {"DORINFO graphics", DropFileKind::kDorInfo, DorInfo({{10, "3"}}), 10,
       "graphics \"3\" is not 0 (ASCII), 1 or 2 (ANSI)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door32::DropFile drop;
    door32::DropFileError error;
    EXPECT_FALSE(door32::ParseDropFile(c.kind, c.text, 1, &drop, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

}  // namespace
