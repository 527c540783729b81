// Host children for real: the child's terminal and its keys.
#include "platform/dos/exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// A terminal that is not the door's controlling terminal (an attached sysop's) becomes the
// child's own: /dev/tty opens, and Ctrl-C typed there ends what it runs.
TEST(HostChildTest, ATerminalOfItsOwnIsItsControllingTerminal) {
  int master, terminal;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  dos::ChildStart start;
  start.program = "/bin/sh";
  start.arguments = {"-c", "echo mine >/dev/tty && exec sleep 20"};
  for (int& fd : start.standard) fd = terminal;
  std::string shown;
  std::thread sysop([&] {
    char buffer[256];
    pollfd p{master, POLLIN, 0};
    while (shown.find("mine\r\n") == std::string::npos && poll(&p, 1, 10000) == 1) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
    usleep(100000);  // the sleep has started
    EXPECT_EQ(write(master, "\x03", 1), 1);
  });
  const dos::ChildEnd end = dos::RunHostChild(start);
  sysop.join();
  EXPECT_EQ(shown, "mine\r\n");
  EXPECT_EQ(end.startError, 0);
  EXPECT_EQ(end.type, 1);  // stopped by Ctrl-C
  EXPECT_EQ(end.code, SIGINT);
  close(terminal);
  close(master);
}

}  // namespace
