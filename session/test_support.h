// Shared pieces of the door's unit tests: a fresh door state on an in-memory caller's line,
// the end of the program turned into an exception, the local screen read back, and a
// scratch directory as the working directory.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "platform/dos/environment.h"
#include "platform/dos/files.h"
#include "platform/fossil/fossil.h"
#include "platform/pc/pc.h"
#include "platform/pc/program_end.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/state.h"

namespace door_test {

using pc::test::ExitCodeOf;
using pc::test::ProgramEnded;
using pc::test::ThrowOnTerminate;

// Row y (1-based) of the local screen as text.
inline std::string ScreenRow(int y) {
  std::string row;
  for (int x = 0; x < pc::VideoColumns(); ++x) row += static_cast<char>(pc::VideoCell(x, y - 1).ch);
  return row;
}

inline uint8_t AttrAt(int x, int y) {
  return pc::VideoCell(x - 1, y - 1).attr;
}
inline uint8_t CharAt(int x, int y) {
  return pc::VideoCell(x - 1, y - 1).ch;
}

// A TCP socket bound to a free loopback port, which *address names; -1 when none could be.
inline int BoundLoopbackSocket(sockaddr_in* address) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof *address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A door with a fresh console, output and input state, an empty environment block and a
// scratch working directory; the caller's line of port 0 is in memory (not yet on line).
class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SetTerminateHandlerForTest(ThrowOnTerminate);
    // No real caller's line from the developer's environment: every port without an
    // in-memory line has none.
    for (int n = 1; n <= 256; ++n) unsetenv(("ZARN_COM" + std::to_string(n)).c_str());
    fossil::ResetForTest();
    session::ResetSession();
    dos::SetEnvironmentForTest({});
    char pattern[] = "/tmp/zarn-door-XXXXXX";
    dir_ = mkdtemp(pattern);
    oldDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    while (console::KeyPressed()) console::ReadKey();
  }
  void TearDown() override {
    std::filesystem::current_path(oldDir_);
    std::filesystem::remove_all(dir_);
    dos::ResetEnvironmentForTest();
    dos::SetProgramPathForTest("");
    fossil::ResetForTest();
    while (console::KeyPressed()) console::ReadKey();
  }
  // A caller on line on port 0 with ANSI, as after the start-up.
  fossil::MemoryLine& CallerOnLine() {
    fossil::MemoryLine& line = fossil::UseMemoryLine(0);
    session::state.comPort = 0;
    session::state.remoteActive = true;
    session::state.ansiOn = true;
    return line;
  }

  std::filesystem::path dir_, oldDir_;
};

}  // namespace door_test
