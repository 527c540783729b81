#include "platform/pc/program_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef ZARN_VERSION
#define ZARN_VERSION "unknown"
#endif

namespace pc {

void PrintVersion(const char* program) {
  std::printf("%s %s\n", program, ZARN_VERSION);
}

void AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* usage) {
  if (argc < 2) return;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::printf("%s\n", usage);
    std::exit(0);
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    PrintVersion(program);
    std::exit(0);
  }
}

}  // namespace pc
