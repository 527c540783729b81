#include "platform/fossil/line_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each form, and what it tells the sysop's side to keep off.
TEST(LineSettingTest, Forms) {
  using Kind = fossil::LineSetting::Kind;
  struct Case {
    const char* text;
    Kind kind;
    bool telnet;
    std::string address;
    int port;
    int in, out;
    std::string path;
    pc::CallersLine told;
  };
  const pc::CallersLine nothing;
  const pc::CallersLine standardStreams{.standardStreams = true, .descriptors = {0, 1}};
  const Case cases[] = {
      {"", Kind::kNone, false, "", 0, -1, -1, "", nothing},
      {"listen:2323", Kind::kListen, true, "127.0.0.1", 2323, -1, -1, "", nothing},
      {"listen:0.0.0.0:23", Kind::kListen, true, "0.0.0.0", 23, -1, -1, "", nothing},
      {"connect:[::1]:6000", Kind::kConnect, false, "::1", 6000, -1, -1, "", nothing},
      {"telnet:connect:localhost:6000", Kind::kConnect, true, "127.0.0.1", 6000, -1, -1, "",
       nothing},
      {"fd:5", Kind::kFd, false, "", 0, 5, 5, "", {.descriptors = {5}}},
      {"telnet:fd:3,4", Kind::kFd, true, "", 0, 3, 4, "", {.descriptors = {3, 4}}},
      {"stdio", Kind::kStdio, false, "", 0, 0, 1, "", standardStreams},
      {"telnet:stdio", Kind::kStdio, true, "", 0, 0, 1, "", standardStreams},
      {"/dev/ttyS0", Kind::kDevice, false, "", 0, -1, -1, "/dev/ttyS0", {.device = "/dev/ttyS0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fossil::LineSetting s;
    std::string error;
    ASSERT_TRUE(fossil::ParseLineSetting(c.text, &s, &error)) << error;
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.telnet, c.telnet);
    EXPECT_EQ(s.address, c.address);
    EXPECT_EQ(s.tcpPort, c.port);
    EXPECT_EQ(s.inFd, c.in);
    EXPECT_EQ(s.outFd, c.out);
    EXPECT_EQ(s.path, c.path);
    EXPECT_EQ(fossil::CallersLineOf(s), c.told);
  }
}

}  // namespace
