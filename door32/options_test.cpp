#include "door32/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using door32::LineSettings;
using door32::Options;

TEST(OptionsTest, EachOption) {
  struct Case {
    std::vector<std::string> args;
    std::string connect;
    long socket;
    bool telnet;
    std::string serial;
  };
  const Case cases[] = {
      {{"/bbs/DOOR.SYS"}, "", -1, false, ""},
      {{"--connect", "5123", "/bbs/DOOR.SYS"}, "5123", -1, false, ""},
      {{"--connect=127.0.0.1:5123", "/bbs/DOOR.SYS"}, "127.0.0.1:5123", -1, false, ""},
      {{"--socket", "7", "--telnet", "/bbs/DOOR.SYS"}, "", 7, true, ""},
      {{"--socket=0", "/bbs/DOOR.SYS"}, "", 0, false, ""},
      {{"--serial", "/dev/ttyS%N", "/bbs/DOOR.SYS"}, "", -1, false, "/dev/ttyS%N"},
      {{"--", "--odd-name.sys"}, "", -1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Options options;
    std::string error;
    ASSERT_TRUE(door32::ParseOptions(c.args, &options, &error)) << error;
    EXPECT_EQ(options.connect, c.connect);
    EXPECT_EQ(options.socket, c.socket);
    EXPECT_EQ(options.telnet, c.telnet);
    EXPECT_EQ(options.serial, c.serial);
    EXPECT_EQ(options.dropFile, c.args.back());
  }
  Options options;
  std::string error;
  ASSERT_TRUE(door32::ParseOptions({"--help"}, &options, &error));
  EXPECT_TRUE(options.help);
  ASSERT_TRUE(door32::ParseOptions({"--version"}, &options, &error));
  EXPECT_TRUE(options.version);
}

TEST(OptionsTest, BadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "no drop file"},
      {{"--telnet"}, "no drop file"},
      {{"a.sys", "b.sys"}, "one drop file only: b.sys"},
      {{"--port", "5", "a.sys"}, "unknown option --port"},
      {{"-c", "a.sys"}, "one drop file only"},  // not an option of ours: taken as a name
      {{"a.sys", "--connect"}, "--connect needs a value"},
      {{"--connect", "0", "a.sys"}, "--connect \"0\" is not [ADDRESS:]PORT"},
      {{"--connect", "host:70000", "a.sys"}, "is not [ADDRESS:]PORT"},
      {{"--connect", ":23", "a.sys"}, "is not [ADDRESS:]PORT"},
      {{"--socket", "-1", "a.sys"}, "--socket \"-1\" is not a descriptor number"},
      {{"--socket=5x", "a.sys"}, "is not a descriptor number"},
      {{"--serial", "ttyS0", "a.sys"}, "is not a device path"},
      {{"--telnet=1", "a.sys"}, "--telnet takes no value"},
      {{"--socket", "5", "--connect", "23", "a.sys"}, "each name the line: give one"},
      {{"--connect", "\x1b[2J", "a.sys"}, "\\x1b[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Options options;
    std::string error;
    EXPECT_FALSE(door32::ParseOptions(c.args, &options, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(OptionsTest, AnOptionWinsOverTheEnvironment) {
  const LineSettings host{"telnet:connect:9", -1, true, "/dev/ttyS1"};
  struct Case {
    std::string what;
    Options options;
    LineSettings chosen;
  };
  auto with = [](auto set) {
    Options options;
    set(options);
    return options;
  };
  const Case cases[] = {
      {"no options: the environment", Options{}, host},
      {"--connect", with([](Options& o) { o.connect = "5123"; }), {"connect:5123", -1, false, ""}},
      {"--connect --telnet",
       with([](Options& o) { o.connect = "5123", o.telnet = true; }),
       {"telnet:connect:5123", -1, true, ""}},
      {"--socket", with([](Options& o) { o.socket = 4; }), {"", 4, false, ""}},
      {"--serial",
       with([](Options& o) { o.serial = "/dev/ttyS0"; }),
       {"", -1, false, "/dev/ttyS0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LineSettings chosen = door32::ChooseSettings(c.options, host);
    EXPECT_EQ(chosen.com1, c.chosen.com1);
    EXPECT_EQ(chosen.socket, c.chosen.socket);
    EXPECT_EQ(chosen.telnet, c.chosen.telnet);
    EXPECT_EQ(chosen.serial, c.chosen.serial);
  }
  // --telnet adds to an environment that names no line of its own.
  Options telnet;
  telnet.telnet = true;
  EXPECT_TRUE(door32::ChooseSettings(telnet, LineSettings{}).telnet);
}

}  // namespace
