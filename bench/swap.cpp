// One launch that swaps the door's whole 600 KB block out and back through each medium
// (targets: the file under 5 ms, EMS and XMS under 1 ms). The child does nothing, so what
// is measured is the launcher: resolving the program, preparing the medium, writing the
// swap, building the resident area, freeing and re-creating the memory, reading it back.
#include "launch/swap.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "launch/state.h"
#include "platform/dos/environment.h"
#include "platform/dos/exec.h"
#include "platform/dos/memory.h"

namespace {

namespace fs = std::filesystem;

void SwapRoundTrip(benchmark::State& state) {
  const auto flags = static_cast<uint16_t>(state.range(0));
  char pattern[] = "/tmp/zarn-bench-swap-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  std::ofstream("COMMAND.COM") << "x";
  fs::create_directories("TMP");
  dos::SetEnvironmentForTest({"TMP=TMP", "COMSPEC=COMMAND.COM"});
  dos::MachineLayout layout;  // the door's block: 600 KB
  layout.emsKb = 1024;
  layout.xmsKb = 1024;
  dos::StartMachine(layout);
  launch::InitLauncher();
  dos::SetChildRunnerForTest([](const dos::ChildStart&) { return dos::ChildEnd{}; });
  for (auto _ : state) {
    uint16_t result = launch::ExecSwap("COMMAND", "", flags, 0xFFFF);
    if (result != 0 || launch::state.swapControl.medium != (flags & 7)) {
      state.SkipWithError("the launch did not swap");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{37500 - 88} * 16);
  dos::SetChildRunnerForTest(nullptr);
  dos::ResetEnvironmentForTest();
  fs::current_path(old);
  fs::remove_all(dir);
}

BENCHMARK(SwapRoundTrip)
    ->ArgName("medium")
    ->Arg(launch::kSwapToEms)
    ->Arg(launch::kSwapToXms)
    ->Arg(launch::kSwapToFile)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
