// Test helper for the sysop's terminal lent to a child program (what the sysop's shell
// does): shows "ready" on the local screen; at Alt-J runs `sh -c COMMAND` on the terminal
// that LendTerminalToChild gives, takes it back and shows "back N" (the child's exit
// status, or "back none" when there was no terminal to lend); Ctrl-X ends.
//
//   lendterminal COMMAND
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/pc/pc.h"

namespace {

void Show(int row, const std::string& text) {
  for (int c = 0; c < pc::VideoColumns(); ++c) {
    const size_t i = static_cast<size_t>(c);
    pc::VideoCell(c, row) = {static_cast<uint8_t>(i < text.size() ? text[i] : ' '), 0x1E};
  }
}

int RunOnLentTerminal(const char* command) {
  const int terminal = pc::LendTerminalToChild();
  if (terminal < 0) {
    pc::TakeTerminalFromChild();
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0) {
  }
  pc::TakeTerminalFromChild();
  return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lendterminal COMMAND\n");
    return 2;
  }
  Show(0, "ready");
  for (;;) {
    while (!pc::KeyAvailable()) pc::WaitForInput(-1);
    const uint16_t key = pc::PopKey();
    if ((key & 0xFF) == 0x18) break;
    if (key == 36 << 8) {  // Alt-J
      const int code = RunOnLentTerminal(argv[1]);
      Show(1, code < 0 ? "back none" : "back " + std::to_string(code));
    }
  }
  Show(2, "ended");
  pc::SetCursorPosition(0, 3);
  return 0;
}
