// zarnad-sysop PATH: attaches this terminal to the door serving its local screen on PATH.
// zarnad-sysop DIR (or a pattern with %N): a board of every door there, to attach from.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/pc/program_info.h"
#include "sysop/board.h"
#include "sysop/client.h"

namespace {

const char kUsage[] =
    "usage: zarnad-sysop PATH\n"
    "  attaches this terminal to the door started with ZARN_LOCAL=socket:PATH\n"
    "       zarnad-sysop DIR | zarnad-sysop DIR/NAME%N.sock\n"
    "  shows a board of the doors whose sockets are there, to attach from";

}  // namespace

int main(int argc, char** argv) {
  pc::AnswerHelpOrVersion(argc, argv, "zarnad-sysop", kUsage);
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  struct stat st {};
  if (std::strstr(argv[1], "%N") || (stat(argv[1], &st) == 0 && S_ISDIR(st.st_mode)))
    return sysop::RunBoard(argv[1]);
  return sysop::Attach(argv[1]);
}
