#include "fuzz/support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/console.h"
#include "door/state.h"
#include "platform/dos/environment.h"
#include "platform/dos/files.h"
#include "platform/fossil/fossil.h"
#include "platform/pc/pc.h"
#include "platform/pc/timer.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/state.h"

namespace fuzz {
namespace {

std::string scratchDir;
fossil::MemoryLine* callerLine = nullptr;
bool hangUpWhenDrained = false;

// Before every wait and every look at the keyboard: the caller who has sent everything has
// gone.
void DropCarrierWhenDrained() {
  if (hangUpWhenDrained && callerLine && callerLine->incoming.empty()) callerLine->carrier = false;
}

}  // namespace

void Init() {
  // The door's handlers of crash and ending signals would end the process before libFuzzer
  // saved the input that did it (libFuzzer keeps a handler it finds in place); the
  // sanitizers' own handlers stay.
  for (int sig : {SIGABRT, SIGILL, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
  setenv("ZARN_LOCAL", "none", 1);
  for (int n = 1; n <= 256; ++n) unsetenv(("ZARN_COM" + std::to_string(n)).c_str());
  pc::UseVirtualClockForTest();
  pc::SetTerminateHandlerForTest(ThrowOnTerminate);
  pc::AddBeforeWaitHook(DropCarrierWhenDrained);
  char pattern[] = "/tmp/zarn-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  scratchDir = pattern;
  std::atexit([] { std::filesystem::remove_all(scratchDir); });
  // The door as if it ran from the scratch directory, named relative to it so that finding
  // its files looks at that directory alone.
  dos::SetProgramPathForTest("zarnad");
}

InScratchDir::InScratchDir() : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0 || chdir(scratchDir.c_str()) != 0) std::abort();
}

InScratchDir::~InScratchDir() {
  if (fchdir(previous_) != 0) std::abort();
  close(previous_);
}

void FreshDoor() {
  callerLine = nullptr;
  hangUpWhenDrained = false;
  fossil::ResetForTest();
  door::ResetDoor();
  dos::SetEnvironmentForTest({});
  while (console::KeyPressed()) console::ReadKey();
}

fossil::MemoryLine& CallerOnLine() {
  fossil::MemoryLine& line = fossil::UseMemoryLine(0);
  callerLine = &line;
  session::state.comPort = 0;
  session::state.remoteActive = true;
  session::state.ansiOn = true;
  return line;
}

void HangUpWhenDrained() {
  hangUpWhenDrained = true;
}

Pieces PiecesOf(const uint8_t* data, size_t size) {
  static constexpr unsigned kSteps[] = {0, 1, 10, 49, 50, 51, 200, 1000};
  Pieces p{};
  if (size == 0) return {{}, 1, 0, 0};
  p.mode = data[size - 1];
  p.bytes = std::string_view(reinterpret_cast<const char*>(data), size - 1);
  const unsigned pieceBits = p.mode & 0x0F;
  p.size = pieceBits == 0 ? std::max<size_t>(p.bytes.size(), 1) : pieceBits;
  p.stepMs = kSteps[(p.mode >> 4) & 7];
  return p;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz

// libFuzzer calls it once, before the first input: every target gets the same door.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init();
  return 0;
}
