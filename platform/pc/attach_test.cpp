/*
 * Tests how the PC screen model travels as messages and how a sysop's terminal is passed on to a
 * child program. ScreenCopy turns the model's state into an update string and ApplyScreen writes
 * such a string back into the model. Both ends work on the one model of this process, so a test
 * must save what it expects before it changes the screen. TerminalRelay is driven from outside,
 * with a pseudo terminal as the sysop's terminal and a socket pair as the door's connection.
 */
#include "platform/pc/attach.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/pc/pc.h"

namespace {

// Runs during static initialization, ahead of the tests, because the kind of local screen is
// chosen from ZARN_LOCAL at first use.
[[maybe_unused]] const int kNoLocalScreen = setenv("ZARN_LOCAL", "none", 1);

constexpr size_t kHeader = 8;
// The row number, then 80 cells of two bytes: 161 bytes. A whole 25-row update is therefore 8 + 25
// * 161 = 4033 bytes.
constexpr size_t kRow = 1 + 80 * 2;

class ScreenCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SetVideoSize(80, 25);
    // Both values wrap at 256: cell 300 gets character 44 and attribute 52. As 256 is no multiple
    // of 80, neighbouring rows differ, so a row put one place off shows.
    for (int i = 0; i < 80 * 25; ++i)
      pc::VideoCell(i % 80, i / 80) = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7)};
    pc::SetCursorPosition(3, 4);
    pc::SetCursorType(0x0607);
  }
};

TEST_F(ScreenCopyTest, WholeFirstThenOnlyWhatChanged) {
  // The steps build on each other: Update compares with what this copy gave last, so moving or
  // dropping a step changes what later calls return.
  pc::attach::ScreenCopy copy;
  EXPECT_EQ(copy.Update(false).size(), kHeader + 25 * kRow);
  EXPECT_EQ(copy.Update(false), "");
  pc::VideoCell(10, 7).attr = 0x4F;
  pc::VideoCell(11, 7).ch = 'x';
  const std::string row = copy.Update(false);
  ASSERT_EQ(row.size(), kHeader + kRow);
  EXPECT_EQ(row[kHeader], 7);
  pc::SetCursorPosition(9, 9);
  const std::string cursor = copy.Update(false);
  ASSERT_EQ(cursor.size(), kHeader);
  // The explicit length keeps the closing zero byte, at which a plain literal would end. After the
  // letter come 80 columns, 25 rows, cursor column and row, cursor type 0x0607 with its low byte
  // first, and the flag passed to Update.
  EXPECT_EQ(cursor.substr(0, 8), std::string("S\x50\x19\x09\x09\x07\x06\x00", 8));
  EXPECT_EQ(copy.Update(true).substr(0, 8), std::string("S\x50\x19\x09\x09\x07\x06\x01", 8));
  copy.Invalidate();
  EXPECT_EQ(copy.Update(false).size(), kHeader + 25 * kRow);
  pc::SetVideoSize(80, 50);
  EXPECT_EQ(copy.Update(false).size(), kHeader + 50 * kRow);
}

TEST_F(ScreenCopyTest, AppliedOnTheClientGivesTheSameScreen) {
  pc::attach::ScreenCopy copy;
  const std::string whole = copy.Update(false);
  pc::VideoCell(0, 24) = {'!', 0x1E};
  const std::string change = copy.Update(false);
  std::vector<pc::Cell> expected;
  // Copied now, because ApplyScreen below writes into the same model.
  for (int i = 0; i < 80 * 25; ++i) expected.push_back(pc::VideoCell(i % 80, i / 80));

  pc::SetVideoSize(80, 50);  // the client's own screen, blank and of another size
  pc::SetCursorPosition(0, 0);
  pc::SetCursorType(0x1400);
  ASSERT_TRUE(pc::attach::ApplyScreen(whole));
  // This update carries row 24 alone, so it has to follow the whole screen.
  ASSERT_TRUE(pc::attach::ApplyScreen(change));
  ASSERT_EQ(pc::VideoRows(), 25);
  for (int i = 0; i < 80 * 25; ++i) {
    ASSERT_EQ(pc::VideoCell(i % 80, i / 80).ch, expected[static_cast<size_t>(i)].ch) << i;
    ASSERT_EQ(pc::VideoCell(i % 80, i / 80).attr, expected[static_cast<size_t>(i)].attr) << i;
  }
  EXPECT_EQ(pc::CursorColumn(), 3);
  EXPECT_EQ(pc::CursorRow(), 4);
  EXPECT_EQ(pc::CursorType(), 0x0607);
}

TEST_F(ScreenCopyTest, MalformedUpdatesAreRefused) {
  const std::string header("S\x50\x19\x00\x00\x07\x06\x00", 8);
  const std::string row = std::string(1, '\x05') + std::string(160, 'a');
  const struct {
    const char* what;
    std::string message;
  } cases[] = {
      {"short header", header.substr(0, 7)},
      {"not a screen", "K" + header.substr(1)},
      {"row cut short", header + row.substr(0, 100)},
      {"row past the last", header + std::string(1, '\x19') + row.substr(1)},
      {"no such screen size", std::string("S\x51\x19\x00\x00\x07\x06\x00", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(pc::attach::ApplyScreen(c.message));
  }
  // The unspoiled message is accepted, so the refusals above come from the defects and not from
  // the shared header or row.
  EXPECT_TRUE(pc::attach::ApplyScreen(header + row));
  EXPECT_EQ(pc::VideoCell(0, 5).ch, 'a');
}

// Reads from fd until wanted has come (or a second has passed without anything).
std::string ReadUntil(int fd, const std::string& wanted) {
  std::string got;
  char buffer[256];
  pollfd p{fd, POLLIN, 0};
  // The search covers all text so far, so wanted may arrive in pieces; the one-second wait starts
  // anew after each read.
  while (got.find(wanted) == std::string::npos && poll(&p, 1, 1000) == 1) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

bool Cooked(int fd) {
  // Zeroed so that a failed tcgetattr leaves no flag set and the answer is false.
  termios t{};
  tcgetattr(fd, &t);
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

// The sysop's terminal is a pseudo terminal here too: the test types on its far side and
// reads what it shows.
TEST(TerminalRelayTest, PassesBothWaysAndFollowsTheSize) {
  int screen, terminal;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  ASSERT_EQ(openpty(&screen, &terminal, nullptr, nullptr, &size), 0);
  int door[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, door), 0);

  pc::attach::TerminalRelay relay;
  const int child = relay.Begin(terminal);
  ASSERT_GE(child, 0);
  EXPECT_TRUE(relay.Active());
  EXPECT_TRUE(Cooked(child));
  EXPECT_FALSE(Cooked(terminal));  // the pseudo terminal does the line editing
  winsize childSize{};
  ASSERT_EQ(ioctl(child, TIOCGWINSZ, &childSize), 0);
  EXPECT_EQ(childSize.ws_col, 100);
  EXPECT_EQ(childSize.ws_row, 30);

  // The call blocks until door[0] is readable, so it gets its own thread while the test plays both
  // ends.
  std::thread passing([&] { relay.PassUntilReadable(door[0]); });
  EXPECT_EQ(write(child, "prompt> ", 8), 8);
  EXPECT_EQ(ReadUntil(screen, "prompt> "), "prompt> ");
  size.ws_col = 120;
  ASSERT_EQ(ioctl(screen, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(write(screen, "ls\r", 3), 3);
  EXPECT_EQ(ReadUntil(child, "ls\n"), "ls\n");       // cooked: CR is newline
  EXPECT_EQ(ReadUntil(screen, "ls\r\n"), "ls\r\n");  // its echo
  ASSERT_EQ(ioctl(child, TIOCGWINSZ, &childSize), 0);
  EXPECT_EQ(childSize.ws_col, 120);
  EXPECT_EQ(write(door[1], "B", 1), 1);  // a message from the door ends the passing
  passing.join();

  // The child's last words after it ended still reach the sysop; then all is as it was.
  EXPECT_EQ(write(child, "bye\n", 4), 4);
  close(child);
  relay.End();
  EXPECT_FALSE(relay.Active());
  EXPECT_EQ(ReadUntil(screen, "bye\r\n"), "bye\r\n");
  EXPECT_TRUE(Cooked(terminal));
  close(door[0]);
  close(door[1]);
  close(terminal);
  close(screen);
}

}  // namespace
