// The local screen served on a socket, with the real socket and clients made of the
// protocol's own calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "attach/door_status.h"
#include "attach/protocol.h"
#include "platform/pc/local.h"
#include "platform/pc/pc.h"

namespace {

[[maybe_unused]] const int kNoLocalScreen = setenv("ZARN_LOCAL", "none", 1);

class SocketScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zarn-socket-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/door.sock";
    Use(path_);
    pc::SetVideoSize(80, 25);
  }
  void TearDown() override {
    pc::local::ResetForTest();
    setenv("ZARN_LOCAL", "none", 1);
    std::system(("rm -rf " + dir_).c_str());
  }

  static void Use(const std::string& path) {
    pc::local::ResetForTest();
    setenv("ZARN_LOCAL", ("socket:" + path).c_str(), 1);
  }

  // The door's side takes what has come, as it does at every wait (a look for a key right
  // after another may be left out).
  static void DoorTurn() { pc::WaitForInput(0); }

  // A client's connection that asked for the seat (kAttach) or to watch (kWatch); the door
  // has answered it when this returns.
  static int Attach(const std::string& path, std::string* answer, char request = attach::kAttach) {
    std::string error;
    const int fd = attach::Connect(path, &error);
    EXPECT_GE(fd, 0) << error;
    DoorTurn();
    EXPECT_EQ(Next(fd), std::string("H\x02"));
    EXPECT_TRUE(attach::Send(fd, std::string(1, request)));
    DoorTurn();
    *answer = Next(fd);
    return fd;
  }

  // The next message on the connection ("" when none comes within a second or it ended).
  static std::string Next(int fd) {
    std::string message;
    int passed = -1;
    if (!attach::WaitForMessage(fd, 1000) || attach::Receive(fd, &message, &passed) <= 0) return "";
    if (passed >= 0) close(passed);
    return message;
  }

  std::string dir_, path_;
};

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A socket file left at the path by a listener that is gone.
void LeaveSocket(const std::string& path, bool listening) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (listening) {
    listen(fd, 1);  // kept open: it lives as long as the test
  } else {
    close(fd);
  }
}

TEST_F(SocketScreenTest, MadeSafelyOrNotAtAll) {
  const struct {
    const char* what;
    std::function<void(const std::string& dir, const std::string& path)> before;
    bool served;
    const char* report;
  } cases[] = {
      {"nothing there", [](auto&, auto&) {}, true, ""},
      {"a dead socket of the door's user", [](auto&, auto& p) { LeaveSocket(p, false); }, true, ""},
      {"a symbolic link to a file",
       [](auto& d, auto& p) {
         std::ofstream(d + "/target") << "keep";
         ASSERT_EQ(symlink((d + "/target").c_str(), p.c_str()), 0);
       },
       false, "is a symbolic link"},
      {"a dangling symbolic link",
       [](auto& d, auto& p) { ASSERT_EQ(symlink((d + "/nowhere").c_str(), p.c_str()), 0); }, false,
       "is a symbolic link"},
      {"a file", [](auto&, auto& p) { std::ofstream(p) << "keep"; }, false, "is not a socket"},
      {"a socket a door listens on", [](auto&, auto& p) { LeaveSocket(p, true); }, false, "in use"},
  };
  const mode_t mask = umask(0);  // the mode does not depend on the mask the door got
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/" + std::to_string(&c - cases) + ".sock";
    c.before(dir_, path);
    Use(path);
    testing::internal::CaptureStderr();
    DoorTurn();
    const std::string report = testing::internal::GetCapturedStderr();
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    if (c.served) {
      EXPECT_EQ(report, "");
      EXPECT_TRUE(S_ISSOCK(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      std::string answer;
      const int fd = Attach(path, &answer);
      EXPECT_EQ(answer, std::string("W\x02"));
      close(fd);
      pc::local::ResetForTest();
      EXPECT_FALSE(Exists(path));
    } else {
      EXPECT_NE(report.find("ZARN_LOCAL=socket:" + path + ": "), std::string::npos) << report;
      EXPECT_NE(report.find(c.report), std::string::npos) << report;
      EXPECT_NE(report.find("- no local screen"), std::string::npos) << report;
      EXPECT_FALSE(pc::HasLocalKeyboard());
      if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(Contents(path), "keep");
      }
    }
  }
  EXPECT_EQ(Contents(dir_ + "/target"), "keep");
  EXPECT_FALSE(Exists(dir_ + "/nowhere"));
  umask(mask);

  for (const std::string& bad : {dir_ + "/missing/door.sock", dir_ + "/" + std::string(120, 'x')}) {
    Use(bad);
    testing::internal::CaptureStderr();
    DoorTurn();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("- no local screen"), std::string::npos);
    EXPECT_FALSE(pc::HasLocalKeyboard());
  }
}

TEST_F(SocketScreenTest, OneSysopAtATimeSeesTheScreenAndTypes) {
  DoorTurn();
  EXPECT_FALSE(pc::HasLocalKeyboard());  // no one attached: as no local screen
  std::string answer;
  const int first = Attach(path_, &answer);
  EXPECT_EQ(answer, std::string("W\x02"));
  EXPECT_EQ(Next(first).size(), 8 + 25 * 161u);  // the whole screen
  EXPECT_TRUE(pc::HasLocalKeyboard());

  const int second = Attach(path_, &answer);
  EXPECT_EQ(answer, "Ranother sysop is attached (one at a time)");
  EXPECT_EQ(Next(second), "");  // and the door has closed it
  close(second);

  // Keys as the client decoded them: Alt-C, then "x".
  ASSERT_TRUE(attach::Send(first, std::string("K\x00\x2ex\x2d", 5)));
  DoorTurn();
  ASSERT_TRUE(pc::KeyAvailable());
  EXPECT_EQ(pc::PopKey(), 0x2E00);
  EXPECT_EQ(pc::PopKey(), 0x2D78);

  pc::VideoCell(5, 9) = {'!', 0x1F};
  DoorTurn();
  const std::string change = Next(first);
  ASSERT_EQ(change.size(), 8 + 161u);
  EXPECT_EQ(change[8], 9);
  pc::Beep();
  DoorTurn();
  const std::string bell = Next(first);
  ASSERT_EQ(bell.size(), 8u);
  EXPECT_EQ(bell[7], 1);

  close(first);  // detached
  DoorTurn();
  EXPECT_FALSE(pc::HasLocalKeyboard());
  const int again = Attach(path_, &answer);
  EXPECT_EQ(answer, std::string("W\x02"));
  EXPECT_EQ(Next(again).size(), 8 + 25 * 161u);
  close(again);
}

TEST_F(SocketScreenTest, WatchersFollowTheStatusAndLeaveTheSeatFree) {
  namespace status = attach::status;
  status::ResetForTest();
  DoorTurn();
  std::string answer;
  status::Status s;
  const int watcher = Attach(path_, &answer, attach::kWatch);
  ASSERT_TRUE(status::Decode(answer, &s)) << answer;
  EXPECT_EQ(s.place, status::Place::kStarting);
  EXPECT_FALSE(s.sysop);
  EXPECT_FALSE(pc::HasLocalKeyboard());  // watching is not the seat

  const int sysop = Attach(path_, &answer);
  EXPECT_EQ(answer, std::string("W\x02"));
  ASSERT_TRUE(status::Decode(Next(watcher), &s));
  EXPECT_TRUE(s.sysop);
  // A change is sent at once, with no wait of the door's in between.
  status::SetPlace(status::Place::kAdvert, "The Board");
  ASSERT_TRUE(status::Decode(Next(watcher), &s));
  EXPECT_EQ(s.place, status::Place::kAdvert);
  EXPECT_EQ(s.board, "The Board");
  status::SetPlace(status::Place::kAdvert, "The Board");  // no news
  DoorTurn();
  close(sysop);
  DoorTurn();
  ASSERT_TRUE(status::Decode(Next(watcher), &s));
  EXPECT_FALSE(s.sysop);
  EXPECT_EQ(s.place, status::Place::kAdvert);

  // A client that never says what it wants holds no seat and no watcher's place for ever:
  // past the bound the door refuses rather than running out of descriptors.
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) {
    std::string error;
    silent.push_back(attach::Connect(path_, &error));
    ASSERT_GE(silent.back(), 0) << error;
    DoorTurn();
  }
  EXPECT_EQ(Next(silent.back()), "Rtoo many connections at once");
  for (const int fd : silent) close(fd);
  close(watcher);
  DoorTurn();
  const int again = Attach(path_, &answer);
  EXPECT_EQ(answer, std::string("W\x02"));
  close(again);
}

TEST_F(SocketScreenTest, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  DoorTurn();
  // Wide modes, so that only the door's own check stands in the way.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::string error;
    const int fd = attach::Connect(path_, &error);
    const std::string answer = fd < 0 ? "connect: " + error : Next(fd);
    if (write(report[1], answer.data(), answer.size()) < 0) _exit(4);
    _exit(0);
  }
  close(report[1]);
  std::string answer;
  for (int turn = 0; turn < 200; ++turn) {
    pc::WaitForInput(25);
    pollfd p{report[0], POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) continue;
    char buffer[256];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0)
      answer.append(buffer, static_cast<size_t>(n));
    break;
  }
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(answer,
            "Ronly the door's own user may attach (the door runs as user 0, you are user 65534)");
  EXPECT_FALSE(pc::HasLocalKeyboard());
}

TEST_F(SocketScreenTest, TheAttachedSysopsTerminalIsLentToAChild) {
  DoorTurn();
  EXPECT_EQ(pc::LendTerminalToChild(), -1);  // no one attached
  pc::TakeTerminalFromChild();

  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  for (bool hasTerminal : {true, false}) {
    SCOPED_TRACE(hasTerminal);
    std::string answer;
    const int client = Attach(path_, &answer);
    Next(client);  // the screen
    std::string got;
    std::thread sysop([&] {
      got = Next(client);
      if (hasTerminal) {
        attach::Send(client, "T", slave);
      } else {
        attach::Send(client, "N");
      }
      got += Next(client);
    });
    const int terminal = pc::LendTerminalToChild();
    std::string shown;
    if (terminal >= 0) {
      EXPECT_TRUE(isatty(terminal));
      EXPECT_EQ(write(terminal, "shelled\n", 8), 8);
      char buffer[64];
      // The terminal may pass the line on in pieces ("shelled", then its CR LF).
      pollfd p{master, POLLIN, 0};
      while (shown.size() < 9 && poll(&p, 1, 10000) == 1) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
      }
      pc::TakeTerminalFromChild();
    }
    sysop.join();
    EXPECT_EQ(terminal >= 0, hasTerminal);
    EXPECT_EQ(shown, hasTerminal ? "shelled\r\n" : "");
    EXPECT_EQ(got, "LB");  // every lend ends with the terminal given back
    close(client);
    DoorTurn();
  }
  close(master);
  close(slave);
}

TEST_F(SocketScreenTest, OnePathForEveryNode) {
  // %N is the node of ZARN_NODE; without a node number there is no local screen.
  setenv("ZARN_NODE", "7", 1);
  Use(dir_ + "/node%N.sock");
  DoorTurn();
  EXPECT_TRUE(Exists(dir_ + "/node7.sock"));
  for (const char* node : {"", "x7"}) {
    SCOPED_TRACE(node);
    setenv("ZARN_NODE", node, 1);
    Use(dir_ + "/other%N.sock");
    testing::internal::CaptureStderr();
    DoorTurn();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("names %N (the node), but ZARN_NODE gives no node number - no local"),
              std::string::npos)
        << report;
    EXPECT_FALSE(Exists(dir_ + "/other.sock"));
  }
  unsetenv("ZARN_NODE");
}

TEST_F(SocketScreenTest, RemovedAtEveryEnd) {
  const struct {
    const char* what;
    int signal;  // sent from outside; 0: the program ends by itself
    void (*end)();
  } cases[] = {
      {"return from main", 0, [] { std::exit(0); }},
      {"Terminate", 0, [] { pc::Terminate(5); }},
      {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr},
      {"SIGINT", SIGINT, nullptr},
      {"a crash", 0, [] { std::abort(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      Use(path_);
      DoorTurn();
      if (write(ready[1], "r", 1) != 1) _exit(3);
      if (c.end) c.end();
      for (;;) pc::WaitForInput(-1);
    }
    close(ready[1]);
    char r;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);
    EXPECT_TRUE(Exists(path_) || c.end);
    if (c.signal) kill(pid, c.signal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_FALSE(Exists(path_));
  }
}

}  // namespace
