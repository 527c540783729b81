#include "door32/handover.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Low byte first. The casts matter where char is signed: the 0x96 of 38400 would otherwise turn
// negative and spoil the result.
int Word(const std::string& record, size_t offset) {
  return static_cast<uint8_t>(record[offset]) | static_cast<uint8_t>(record[offset + 1]) << 8;
}

// Reads the length byte and then that many characters, so bytes after the text do not show.
std::string Field(const std::string& record, size_t offset) {
  return record.substr(offset + 1, static_cast<uint8_t>(record[offset]));
}

TEST(HandoverTest, ExitInfoHoldsTheCaller) {
  door32::DropFile drop;
  drop.baudRate = 38400;
  drop.realName = "Ann Example";
  drop.alias = "Annie";
  drop.emulation = 1;
  const std::string record = door32::ExitInfoRecord(drop, 50);
  ASSERT_EQ(record.size(), 2363u);
  EXPECT_EQ(Word(record, 0), 38400);
  EXPECT_EQ(Field(record, 241), "Ann Example");
  EXPECT_EQ(Field(record, 507), "Annie");
  EXPECT_EQ(record[675], 4);  // ANSI
  EXPECT_EQ(record[676], 0);
  EXPECT_EQ(Word(record, 723), 50);
  EXPECT_EQ(record[1971], 0);  // no error-corrected flag known
}

TEST(HandoverTest, ExitInfoLimitsAndEmulations) {
  struct Case {
    int emulation;
    uint8_t attrib, attrib2;
  };
  // Every emulation but 0 sets the ANSI bit, and 2 adds the Avatar bit in the next byte.
  const Case cases[] = {{0, 0, 0}, {1, 4, 0}, {2, 4, 2}, {3, 4, 0}, {4, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emulation);
    door32::DropFile drop;
    drop.emulation = c.emulation;
    drop.baudRate = 115200;  // more than the field holds
    drop.realName = std::string(40, 'n');
    const std::string record = door32::ExitInfoRecord(drop, 24);
    EXPECT_EQ(static_cast<uint8_t>(record[675]), c.attrib);
    EXPECT_EQ(static_cast<uint8_t>(record[676]), c.attrib2);
    EXPECT_EQ(Word(record, 0), 65535);
    EXPECT_EQ(Field(record, 241), std::string(35, 'n'));
    // The length byte is at 241 and the 35 characters at 242 to 276, so 277 is the first byte past
    // the field.
    EXPECT_EQ(record[241 + 36], 0);  // nothing spills into the next field
  }
}

TEST(HandoverTest, ModemRecordNamesCom1) {
  const std::string record = door32::ModemRecord();
  ASSERT_EQ(record.size(), 1159u);
  EXPECT_EQ(record[0], 1);
  // From byte 1 on, everything is zero.
  EXPECT_EQ(record.find_first_not_of('\0', 1), std::string::npos);
}

TEST(HandoverTest, TheLineFollowsCommTypeAndHandle) {
  struct Case {
    int commType;
    long handle;
    bool telnet;
    std::string serial, setting;
    int descriptor;
  };
  const Case cases[] = {
      {2, 7, false, "", "fd:7", 7},
      {2, 7, true, "", "telnet:fd:7", 7},
      {2, 0, false, "", "stdio", 0},
      {2, -1, true, "", "telnet:stdio", 0},
      {0, 5, false, "", "stdio", 0},
      {0, 5, true, "", "stdio", 0},  // a local caller is never raw telnet
      {1, 3, false, "/dev/ttyS1", "/dev/ttyS1", -1},
      {1, 3, true, "/dev/ttyUSB0", "/dev/ttyUSB0", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    door32::DropFile drop;
    drop.commType = c.commType;
    drop.commHandle = c.handle;
    door32::LineSettings settings;
    settings.telnet = c.telnet;
    settings.serial = c.serial;
    door32::LineChoice choice;
    std::string error;
    ASSERT_TRUE(door32::ChooseLine(drop, settings, &choice, &error));
    EXPECT_EQ(choice.setting, c.setting);
    EXPECT_EQ(choice.descriptor, c.descriptor);
  }
}

TEST(HandoverTest, SerialCallerNeedsADevice) {
  door32::DropFile drop;
  drop.commType = 1;
  door32::LineChoice choice;
  std::string error;
  for (const char* device : {"", "ttyS0"}) {
    door32::LineSettings settings;
    settings.serial = device;
    EXPECT_FALSE(door32::ChooseLine(drop, settings, &choice, &error));
    EXPECT_NE(error.find("--serial DEVICE or ZARN_SERIAL"), std::string::npos);
  }
}

TEST(HandoverTest, SettingsWinOverTheDropFile) {
  door32::DropFile drop;  // a serial caller without a device: only a setting gives the line
  drop.commType = 1;
  struct Case {
    door32::LineSettings settings;
    std::string setting;
    int descriptor;
  };
  const Case cases[] = {
      {{"connect:5123", -1, true, ""}, "connect:5123", -1},  // taken as it stands
      {{"", 6, false, ""}, "fd:6", 6},
      {{"", 6, true, ""}, "telnet:fd:6", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    door32::LineChoice choice;
    std::string error;
    ASSERT_TRUE(door32::ChooseLine(drop, c.settings, &choice, &error)) << error;
    EXPECT_EQ(choice.setting, c.setting);
    EXPECT_EQ(choice.descriptor, c.descriptor);
  }
}

}  // namespace
