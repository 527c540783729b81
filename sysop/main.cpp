// zarnad-sysop PATH: attaches this terminal to the door serving its local screen on PATH.
#include <cstdio>

#include "sysop/client.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr,
                 "usage: zarnad-sysop PATH\n"
                 "  attaches this terminal to the door started with ZARN_LOCAL=socket:PATH\n");
    return 2;
  }
  return sysop::Attach(argv[1]);
}
