// Shared pieces of the fuzz targets (one program per entry point that takes outside bytes;
// each file here with an LLVMFuzzerTestOneInput is one). A target's comment lines
// "// seeds: PATH...", "// options: FLAG..." and "// dict: FILE" tell scripts/fuzz where its
// seed inputs are (folders from the repository's root), which libFuzzer flags it runs with
// and which dictionary helps it.
//
// Every target sees a door with no sysop's terminal (ZARN_LOCAL=none), the virtual clock,
// a scratch directory for its files, and the end of the program turned into an exception,
// so one process runs input after input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fossil/memory_line.h"
#include "platform/pc/program_end.h"

namespace fuzz {

// Stops the run with a message (libFuzzer saves the input that did it).
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

using pc::test::ExitCodeOf;
using pc::test::ProgramEnded;
using pc::test::ThrowOnTerminate;

// Once per process, before the first input (LLVMFuzzerInitialize, defined here, calls it).
void Init();

// The scratch directory as the working directory while it lives (where the door finds its
// configuration and the host files). Only then: libFuzzer opens inputs by the names it was
// given.
class InScratchDir {
 public:
  InScratchDir();
  ~InScratchDir();
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  int previous_;
};

// A fresh door for each input: console, output, input and session state, no caller's line,
// an empty environment, no local key waiting.
void FreshDoor();
// The caller's line of port 0 in memory, on line with ANSI (as after the start-up).
fossil::MemoryLine& CallerOnLine();
// From now on the caller hangs up as soon as every byte it sent has been taken: a wait for
// more ends the door as a real hang-up does (exit code 5) instead of waiting for ever.
void HangUpWhenDrained();

// How the input's bytes arrive: the input's last byte (not one of the bytes) gives the size
// of the pieces (1-15 bytes, or all at once) and the milliseconds between two pieces.
struct Pieces {
  std::string_view bytes;
  size_t size;  // bytes of each piece; bytes.size() (at least 1) when all come at once
  unsigned stepMs;
  uint8_t mode;  // the last byte; bit 7 is free for the target's own choice
};
Pieces PiecesOf(const uint8_t* data, size_t size);

void WriteFile(const std::string& path, std::string_view bytes);

}  // namespace fuzz
