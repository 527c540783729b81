#include "web/token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "web/options.h"

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

TEST(Token, EveryRequestMustCarryIt) {
  const struct {
    const char* target;
    bool allowed;
  } cases[] = {
      {"/?token=0123456789abcdef0123456789abcdef", true},
      {"/ws?x=1&token=0123456789abcdef0123456789abcdef", true},
      {"/xterm.js?token=0123456789abcdef%31123456789abcdef", false},
      {"/?token=%30123456789abcdef0123456789abcdef", true},  // %30 is "0"
      {"/", false},
      {"/?token=", false},
      {"/?token", false},
      {"/?token=0123456789abcdef0123456789abcdeF", false},
      {"/?token=0123456789abcdef0123456789abcde", false},
      {"/?token=0123456789abcdef0123456789abcdef0", false},
      {"/?Token=0123456789abcdef0123456789abcdef", false},
      {"/?tok=0123456789abcdef0123456789abcdef", false},
      {"/0123456789abcdef0123456789abcdef", false},
  };
  for (const auto& c : cases) EXPECT_EQ(web::Authorized(c.target, kToken), c.allowed) << c.target;
  EXPECT_FALSE(web::SameToken("", ""));  // no token set lets no one in
}

TEST(Token, NewOnesDiffer) {
  const std::string a = web::NewToken(), b = web::NewToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

TEST(Token, FromAFileOnlyItsOwnerMayRead) {
  char dir[] = "/tmp/zarn-token-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/token";
  const struct {
    const char* text;
    mode_t mode;
    bool good;
    const char* error;
  } cases[] = {
      {"secret-token-of-the-sysop\n", 0600, true, ""},
      {"secret-token-of-the-sysop", 0400, true, ""},
      {"secret-token-of-the-sysop\n", 0640, false, "may be read by others"},
      {"secret-token-of-the-sysop\n", 0604, false, "may be read by others"},
      {"short\n", 0600, false, "16 to 256"},
      {"a token with spaces in it\n", 0600, false, "16 to 256"},
      {"\n", 0600, false, "16 to 256"},
  };
  for (const auto& c : cases) {
    unlink(path.c_str());
    std::ofstream(path) << c.text;
    chmod(path.c_str(), c.mode);
    std::string token, error;
    EXPECT_EQ(web::ReadTokenFile(path, &token, &error), c.good) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (c.good) {
      EXPECT_EQ(token, "secret-token-of-the-sysop");
    }
  }
  std::string token, error;
  EXPECT_FALSE(web::ReadTokenFile(std::string(dir) + "/missing", &token, &error));
  EXPECT_FALSE(web::ReadTokenFile(dir, &token, &error));
  std::system(("rm -rf " + std::string(dir)).c_str());
}

TEST(Options, LoopbackUnlessToldOtherwise) {
  const struct {
    std::vector<std::string> args;
    bool good;
    const char* address;
    int port;
  } cases[] = {
      {{"/run/zarn"}, true, "127.0.0.1", 8023},
      {{"--listen", "9000", "/run/zarn"}, true, "127.0.0.1", 9000},
      {{"--listen", "0.0.0.0:80", "/run/zarn"}, true, "0.0.0.0", 80},
      {{"--listen", "[::1]:8023", "/run/zarn"}, true, "::1", 8023},
      {{"--listen", "localhost:8023", "/run/zarn"}, false, "", 0},
      {{"--listen", "127.0.0.1:0", "/run/zarn"}, false, "", 0},
      {{"--listen", "127.0.0.1:65536", "/run/zarn"}, false, "", 0},
      {{"--listen"}, false, "", 0},
      {{"--token-file"}, false, "", 0},
      {{"--bogus", "/run/zarn"}, false, "", 0},
      {{}, false, "", 0},
      {{"/a", "/b"}, false, "", 0},
  };
  for (const auto& c : cases) {
    web::Options options;
    std::string error;
    const bool good = web::ParseOptions(c.args, &options, &error);
    EXPECT_EQ(good, c.good) << testing::PrintToString(c.args);
    if (!good) continue;
    EXPECT_EQ(options.address, c.address);
    EXPECT_EQ(options.port, c.port);
  }
  EXPECT_TRUE(web::IsLoopback("127.0.0.1"));
  EXPECT_TRUE(web::IsLoopback("127.9.9.9"));
  EXPECT_TRUE(web::IsLoopback("::1"));
  EXPECT_FALSE(web::IsLoopback("0.0.0.0"));
  EXPECT_FALSE(web::IsLoopback("192.0.2.1"));
}

}  // namespace
