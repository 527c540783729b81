// zarnad-sysop PATH: attaches this terminal to the door serving its local screen on PATH.
#include <cstdio>

#include "platform/pc/program_info.h"
#include "sysop/client.h"

namespace {

const char kUsage[] =
    "usage: zarnad-sysop PATH\n"
    "  attaches this terminal to the door started with ZARN_LOCAL=socket:PATH";

}  // namespace

int main(int argc, char** argv) {
  pc::AnswerHelpOrVersion(argc, argv, "zarnad-sysop", kUsage);
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  return sysop::Attach(argv[1]);
}
