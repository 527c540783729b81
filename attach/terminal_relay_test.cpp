#include "attach/terminal_relay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// Reads from fd until wanted has come (or a second has passed without anything).
std::string ReadUntil(int fd, const std::string& wanted) {
  std::string got;
  char buffer[256];
  pollfd p{fd, POLLIN, 0};
  while (got.find(wanted) == std::string::npos && poll(&p, 1, 1000) == 1) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

bool Cooked(int fd) {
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

  attach::TerminalRelay relay;
  const int child = relay.Begin(terminal);
  ASSERT_GE(child, 0);
  EXPECT_TRUE(relay.Active());
  EXPECT_TRUE(Cooked(child));
  EXPECT_FALSE(Cooked(terminal));  // the pseudo terminal does the line editing
  winsize childSize{};
  ASSERT_EQ(ioctl(child, TIOCGWINSZ, &childSize), 0);
  EXPECT_EQ(childSize.ws_col, 100);
  EXPECT_EQ(childSize.ws_row, 30);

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
