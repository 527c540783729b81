#include "platform/fossil/line_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
  };
  const Case cases[] = {
      {"", Kind::kNone, false, "", 0, -1, -1, ""},
      {"listen:2323", Kind::kListen, true, "127.0.0.1", 2323, -1, -1, ""},
      {"listen:0.0.0.0:23", Kind::kListen, true, "0.0.0.0", 23, -1, -1, ""},
      {"connect:[::1]:6000", Kind::kConnect, false, "::1", 6000, -1, -1, ""},
      {"telnet:connect:localhost:6000", Kind::kConnect, true, "127.0.0.1", 6000, -1, -1, ""},
      {"fd:5", Kind::kFd, false, "", 0, 5, 5, ""},
      {"telnet:fd:3,4", Kind::kFd, true, "", 0, 3, 4, ""},
      {"stdio", Kind::kStdio, false, "", 0, 0, 1, ""},
      {"telnet:stdio", Kind::kStdio, true, "", 0, 0, 1, ""},
      {"/dev/ttyS0", Kind::kDevice, false, "", 0, -1, -1, "/dev/ttyS0"},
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
  }
}

}  // namespace
