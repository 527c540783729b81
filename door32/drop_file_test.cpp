/*
 * Checks ParseDropFile on texts built by File, which starts from one valid set of eleven lines and
 * replaces chosen ones. One table holds variants that must all give the same result, another holds
 * bad files with the line number and message text expected for each.
 */
#include "door32/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

// The variants differ in line ends, trailing bytes and spaces but carry the same values, so one
// set of expectations serves them all.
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
    ASSERT_TRUE(door32::ParseDropFile(c.text, &drop, &error)) << error.message;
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
  ASSERT_TRUE(door32::ParseDropFile(File("\n", {"0", "-1", "0", "", "", "<empty>", "<empty>"}),
                                    &drop, &error));
  EXPECT_EQ(drop.commHandle, -1);
  EXPECT_EQ(drop.realName, "");
}

// For a file that is too short, the expected line is the first one absent, not the last one
// present.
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
    // Fresh objects for each case, so no result carries over from the case before.
    door32::DropFile drop;
    door32::DropFileError error;
    EXPECT_FALSE(door32::ParseDropFile(c.text, &drop, &error));
    EXPECT_EQ(error.line, c.line);
    // Looks for a part of the message, so a case can give just the words that matter to it.
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

}  // namespace
