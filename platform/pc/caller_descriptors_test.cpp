// Standard error against the callers' lines, told here as the FOSSIL driver tells them.
#include "platform/pc/caller_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::vector<pc::CallersLine> told;

std::vector<pc::CallersLine> Told() {
  return told;
}

TEST(CallerDescriptorsTest, StandardErrorIsACallersLine) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int pipeEnd = pipeFds[1];
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  struct Case {
    const char* name;
    int standardError;  // what descriptor 2 is during the row
    std::vector<pc::CallersLine> lines;
    bool expected;
  };
  const Case cases[] = {
      {"no line", pipeEnd, {}, false},
      {"the line's descriptor", pipeEnd, {{.descriptors = {pipeEnd}}}, true},
      {"the output of a pair", pipeEnd, {{.descriptors = {pipeFds[0], pipeEnd}}}, true},
      {"another port's line", pipeEnd, {{}, {.descriptors = {pipeEnd}}}, true},
      {"another file", pipeEnd, {{.descriptors = {null}}}, false},
      {"a socket the door made", pipeEnd, {{}}, false},
      {"the line's device", null, {{.device = "/dev/null"}}, true},
      {"another device", null, {{.device = "/dev/zero"}}, false},
      {"a device that is not there", null, {{.device = "/nonexistent/ttyS0"}}, false},
  };
  const int savedError = dup(2);
  pc::SetCallersLinesSource(&Told);
  for (const Case& c : cases) {
    told = c.lines;
    dup2(c.standardError, 2);
    const bool answer = pc::StandardErrorIsCallersLine();
    dup2(savedError, 2);
    EXPECT_EQ(answer, c.expected) << c.name;
  }
  pc::SetCallersLinesSource(nullptr);
  for (int fd : {savedError, null, pipeFds[0], pipeFds[1]}) close(fd);
}

}  // namespace
