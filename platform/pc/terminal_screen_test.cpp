// The sysop's terminal for real: each test runs in a child process whose controlling
// terminal is a fresh pseudo terminal, and reads what the child wrote to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/caller_descriptors.h"
#include "platform/pc/local.h"
#include "platform/pc/pc.h"

namespace {

struct ChildRun {
  std::string terminal;  // everything written to the terminal
  std::string report;    // what the child reported through its pipe
  int status = -1;
};

// Runs body in a child whose controlling terminal is a new pty (80x25); input is typed
// into the terminal once the child has drawn. The child's standard input and output are
// /dev/null unless onTerminal, when they are the pty too. The child reports on `report`.
// With hangUpOn, the terminal hangs up (its master side closes) once the child has
// reported that text.
ChildRun RunOnTerminal(const std::function<void(int report)>& body, const std::string& input = "",
                       bool onTerminal = false, const std::string& hangUpOn = "") {
  ChildRun run;
  int master, slave;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(pipeFds[0]);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);  // the slave stays open: the terminal lives as long as the child
    const int null = open("/dev/null", O_RDWR);
    dup2(onTerminal ? slave : null, 0);
    dup2(onTerminal ? slave : null, 1);
    unsetenv("ZARN_LOCAL");
    pc::local::ResetForTest();
    body(pipeFds[1]);
    pc::local::RefreshIfShown();
    pc::local::CloseTerminal();
    _exit(0);
  }
  close(slave);
  close(pipeFds[1]);
  bool typed = input.empty();
  pollfd fds[2] = {{master, POLLIN, 0}, {pipeFds[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);  // stuck: the test fails on what came so far
      break;
    }
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        fds[i].fd = -1;  // end of the pipe, or EIO once the child's terminal is gone
        continue;
      }
      (i == 0 ? run.terminal : run.report).append(buffer, static_cast<size_t>(n));
    }
    if (!hangUpOn.empty() && fds[0].fd >= 0 && run.report.find(hangUpOn) != std::string::npos) {
      close(master);
      master = fds[0].fd = -1;
    }
    if (!typed && run.terminal.find("ready") != std::string::npos) {
      typed = true;
      if (write(master, input.data(), input.size()) < 0) break;
    }
  }
  close(pipeFds[0]);
  if (master >= 0) close(master);
  waitpid(pid, &run.status, 0);
  return run;
}

void Report(int fd, const std::string& text) {
  if (write(fd, text.data(), text.size()) < 0) _exit(3);
}

bool Canonical() {
  termios t{};
  const int fd = open("/dev/tty", O_RDWR);
  tcgetattr(fd, &t);
  close(fd);
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

// Text on the top row of the screen model from column x.
void Show(const std::string& text, int x = 0) {
  for (char c : text) pc::VideoCell(x++, 0) = {static_cast<uint8_t>(c), 0x07};
}

uint8_t ReadAscii(uint8_t* scan) {
  while (!pc::KeyAvailable()) pc::WaitForInput(-1);
  const uint16_t key = pc::PopKey();
  *scan = static_cast<uint8_t>(key >> 8);
  return static_cast<uint8_t>(key & 0xFF);
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(TerminalTest, ShowsTheModelInRawModeAndGivesTheTerminalBack) {
  const ChildRun run = RunOnTerminal([](int report) {
    Show("ready \x01\xdb");
    Report(report, Canonical() ? "cooked " : "raw ");
    pc::Sleep(1);
    Report(report, Canonical() ? "cooked " : "raw ");
    pc::local::CloseTerminal();
    Report(report, Canonical() ? "cooked" : "raw");
  });
  EXPECT_EQ(run.report, "cooked raw cooked");  // taken at the first wait, not before
  EXPECT_EQ(run.terminal.rfind("\x1b[?1049h", 0), 0u) << run.terminal.substr(0, 20);
  EXPECT_NE(run.terminal.find("ready \xe2\x98\xba\xe2\x96\x88"), std::string::npos);
  const std::string leave = "\x1b[0m\x1b[0 q\x1b[?1049l\x1b[?25h";
  EXPECT_EQ(run.terminal.substr(run.terminal.size() - leave.size()), leave);
  EXPECT_EQ(Count(run.terminal, "\x1b[?1049h"), 1u);
}

TEST(TerminalTest, LastScreenDownToTheCursorStaysOnTheMainScreen) {
  for (bool waited : {true, false}) {
    SCOPED_TRACE(waited);
    const ChildRun run = RunOnTerminal([waited](int) {
      pc::SetVideoSize(80, 25);
      if (waited) {
        Show("ready");
        pc::Sleep(1);
        for (int c = 0; c < 80; ++c) pc::VideoCell(c, 0) = {' ', 0x07};
      }
      const std::string message = "Error: ZARN!AD.CFG not found \xfe";
      for (size_t c = 0; c < message.size(); ++c)
        pc::VideoCell(static_cast<int>(c), 2) = {static_cast<uint8_t>(message[c]), 0x4F};
      pc::VideoCell(0, 5) = {'x', 0x07};  // below the cursor: the prompt comes there
      pc::SetCursorPosition(0, 3);
      pc::local::RefreshIfShown();
      pc::local::CloseTerminalLeavingLastScreen();
    });
    const std::string leave = "\x1b[?1049l\x1b[?25h";
    const size_t at = run.terminal.rfind(leave);
    EXPECT_EQ(at == std::string::npos, !waited);
    EXPECT_EQ(run.terminal.substr(at == std::string::npos ? 0 : at + leave.size()),
              "\x1b[97;41mError: ZARN!AD.CFG not found \xe2\x96\xa0\x1b[0m\r\n");
  }
}

TEST(TerminalTest, TypedKeysArePcCodes) {
  const ChildRun run = RunOnTerminal(
      [](int report) {
        Show("ready");
        std::string got;
        for (int i = 0; i < 5; ++i) {
          uint8_t scan;
          const uint8_t ascii = ReadAscii(&scan);
          got += std::to_string(ascii) + "," + std::to_string(scan) + " ";
        }
        Report(report, got);
      },
      "\x1b[Ax\x1b"
      "c\x7f\x1b[3~");
  EXPECT_EQ(run.report, "0,72 120,45 0,46 8,14 0,83 ");
}

// Waited for, or looked for between frames (as the intro and the prompts do).
TEST(TerminalTest, LoneEscapeIsEscape) {
  for (bool frames : {false, true}) {
    SCOPED_TRACE(frames);
    const ChildRun run = RunOnTerminal(
        [frames](int report) {
          Show("ready");
          const uint64_t start = pc::Milliseconds();
          uint8_t scan;
          uint8_t key = 0;
          if (frames) {
            while (!pc::KeyAvailable() && pc::Milliseconds() - start < 2000) pc::Sleep(14);
            key = static_cast<uint8_t>(pc::PopKey() & 0xFF);
          } else {
            key = ReadAscii(&scan);
          }
          const uint64_t waited = pc::Milliseconds() - start;
          Report(report, std::to_string(key) + (waited < 1000 ? " soon" : " late"));
        },
        "\x1b");
    EXPECT_EQ(run.report, "27 soon");
  }
}

TEST(TerminalTest, OneBellPerTone) {
  const ChildRun run = RunOnTerminal([](int report) {
    if (pc::local::SpeakerDevicePresent()) Report(report, "speaker");
    for (unsigned hz = 200; hz < 1700; hz += 10) {  // a rising sweep: 150 calls, one tone
      pc::SpeakerOn(hz);
      pc::Sleep(0);
    }
    pc::SpeakerOff();
    pc::Sleep(1);
    pc::SpeakerOn(440);  // a second tone
    pc::Sleep(1);
    pc::SpeakerOff();
    pc::Beep();  // and a BEL written to the screen
    pc::Sleep(1);
  });
  if (run.report == "speaker") GTEST_SKIP() << "the PC speaker device sounds instead";
  EXPECT_EQ(Count(run.terminal, "\a"), 3u);
}

TEST(TerminalTest, ReleasedTerminalIsGivenBackAndGivesNoKeys) {
  const ChildRun run = RunOnTerminal(
      [](int report) {
        Show("ready");
        pc::Sleep(1);
        pc::ReleaseLocalTerminal();
        Report(report, Canonical() ? "cooked " : "raw ");
        Show("after", 10);
        pc::Sleep(200);  // the typed key arrives meanwhile
        Report(report, pc::HasLocalKeyboard() || pc::KeyAvailable() ? "keys" : "no keys");
      },
      "x");
  EXPECT_EQ(run.report, "cooked no keys");
  EXPECT_EQ(run.terminal.find("after"), std::string::npos);
  EXPECT_NE(run.terminal.find("\x1b[?1049l"), std::string::npos);
}

TEST(TerminalTest, LentToAChildInCookedModeAndTakenBack) {
  const ChildRun run = RunOnTerminal([](int report) {
    Show("ready");
    pc::SetCursorPosition(0, 1);
    pc::Sleep(1);
    const int terminal = pc::LendTerminalToChild();
    Report(report, Canonical() ? "cooked " : "raw ");
    if (write(terminal, "child\n", 6) != 6) Report(report, "unwritten ");
    pc::Sleep(1);  // nothing takes the terminal while the child has it
    Report(report, Canonical() ? "cooked " : "raw ");
    pc::TakeTerminalFromChild();
    pc::Sleep(1);
    Report(report, Canonical() ? "cooked" : "raw");
  });
  EXPECT_EQ(run.report, "cooked cooked raw");
  const size_t left = run.terminal.find("\x1b[?1049l");
  const size_t child = run.terminal.find("child\r\n");
  const size_t back = run.terminal.rfind("\x1b[?1049h");
  // The child writes on below the model's text, left on the main screen.
  EXPECT_EQ(run.terminal.find("ready\r\n", left), child - 7);
  EXPECT_LT(left, child);
  EXPECT_LT(child, back);
  EXPECT_NE(run.terminal.find("ready", back), std::string::npos);  // drawn in full again
}

// A terminal that hangs up while a child has it is not taken back: the local screen has
// ended, and a wait no longer waits for its keys.
TEST(TerminalTest, HungUpWhileLentIsNoLocalScreen) {
  const ChildRun run = RunOnTerminal(
      [](int report) {
        // The hang-up's signal goes to the terminal's foreground group, the child's; this
        // process leads the terminal's session only to have one.
        signal(SIGHUP, SIG_IGN);
        pc::Sleep(1);
        const int terminal = pc::LendTerminalToChild();
        Report(report, "lent ");
        pollfd p{terminal, POLLIN, 0};
        while (poll(&p, 1, -1) <= 0 || !(p.revents & POLLHUP)) {
        }
        pc::TakeTerminalFromChild();
        Report(report, pc::HasLocalKeyboard() ? "there" : "gone");
      },
      "", false, "lent");
  EXPECT_EQ(run.report, "lent gone");
}

// Looks for a key in quick succession (through a caller's flood) draw the sysop's screen
// at most once a frame: a change shows at the first look a frame after the last draw, and
// at once at a wait.
TEST(TerminalTest, QuickLooksDrawAtMostOnceAFrame) {
  const ChildRun run = RunOnTerminal([](int report) {
    auto mark = [](const char* text) {
      const int tty = open("/dev/tty", O_WRONLY);
      if (write(tty, text, std::strlen(text)) < 0) _exit(3);
      close(tty);
    };
    const auto start = std::chrono::steady_clock::now();
    Show("ready");
    pc::Sleep(1);
    Show("first", 10);
    pc::KeyAvailable();
    mark("|look|");
    // Under a frame since the draw, unless this machine stalled the test meanwhile.
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(12))
      Report(report, "slow ");
    usleep(20000);
    pc::KeyAvailable();
    mark("|later|");
    Show("second", 20);
    pc::Sleep(0);
    mark("|wait|");
  });
  const size_t first = run.terminal.find("first");
  if (run.report != "slow ") {
    EXPECT_GT(first, run.terminal.find("|look|"));
  }
  EXPECT_LT(first, run.terminal.find("|later|"));
  EXPECT_LT(run.terminal.find("second"), run.terminal.find("|wait|"));
}

// A caller's line on standard input and output ("stdio"), told as the FOSSIL driver tells it.
TEST(TerminalTest, CallersLineOnTheSameTerminalLeavesNoLocalScreen) {
  const ChildRun run = RunOnTerminal(
      [](int report) {
        pc::SetCallersLinesSource([] {
          return std::vector<pc::CallersLine>{{.standardStreams = true, .descriptors = {0, 1}}};
        });
        Show("hidden");
        pc::Sleep(1);
        Report(report, pc::HasLocalKeyboard() ? "local" : "none");
      },
      "", true);
  EXPECT_EQ(run.report, "none");
  EXPECT_EQ(run.terminal, "");
}

}  // namespace
