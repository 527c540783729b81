// Composing one frame of the intro, as FrameStep does it but without the wait for the
// retrace: stars stepped on the screen, picture copied to the back buffer, the cube projected,
// sorted and filled, the back buffer copied to the screen. Target: median under 0.1 ms, and
// under 3 times the frame's floor, its two 64,000-byte copies between 64-byte aligned
// buffers, measured in the same run (the ratio is printed at the end).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "intro/art.h"
#include "intro/cube.h"
#include "platform/pc/timer.h"
#include "vga/stars.h"
#include "vga/vga.h"

namespace {

void SetUpIntro() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  pc::UseVirtualClockForTest();
  vga::SetVideoMode(0x13);
  intro::cube.picture = vga::AllocateImage();
  intro::cube.backBuffer = vga::AllocateImage();
  intro::CopyImage(intro::kPictureArt, intro::cube.picture);
  intro::InitCube();
  vga::InitStars(3, 300, 2, 1, 60);
}

void ComposeFrame(benchmark::State& state) {
  SetUpIntro();
  for (auto _ : state) {
    vga::StepStars(0, 0, 319, 199);
    intro::CopyImage(intro::cube.picture, intro::cube.backBuffer);
    intro::ProjectVertices(intro::cubeCenterX, intro::cubeCenterY);
    intro::ComputeFaceDepths();
    intro::DrawNearestFaces();
    intro::AdvanceAngles();
    intro::CopyImage(intro::cube.backBuffer, vga::Screen());
    benchmark::DoNotOptimize(vga::Screen()[36 * 320 + 155]);
  }
}
BENCHMARK(ComposeFrame)->Repetitions(10)->ReportAggregatesOnly(true);

// The floor: the same two copies between buffers of their own, each 64-byte aligned and
// written before (an untouched source would be read from one shared page of zeros).
void TwoAlignedCopies(benchmark::State& state) {
  alignas(vga::kSegmentAlignment) static uint8_t picture[vga::kImageBytes], back[vga::kImageBytes],
      screen[vga::kImageBytes];
  intro::CopyImage(intro::kPictureArt, picture);
  std::memset(back, 1, sizeof back);
  std::memset(screen, 2, sizeof screen);
  for (auto _ : state) {
    std::memcpy(back, picture, vga::kImageBytes);
    std::memcpy(screen, back, vga::kImageBytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(TwoAlignedCopies)->Repetitions(10)->ReportAggregatesOnly(true);

void CubeOnly(benchmark::State& state) {
  SetUpIntro();
  for (auto _ : state) {
    intro::ProjectVertices(intro::cubeCenterX, intro::cubeCenterY);
    intro::ComputeFaceDepths();
    intro::DrawNearestFaces();
    intro::AdvanceAngles();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CubeOnly);

// The console report, keeping the median times for the ratio.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name == "median")
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto frame = reporter.medians.find("ComposeFrame");
  const auto floor = reporter.medians.find("TwoAlignedCopies");
  if (frame != reporter.medians.end() && floor != reporter.medians.end() && floor->second > 0)
    std::printf("frame / two aligned 64,000-byte copies: %.0f / %.0f ns = %.2f (target: under 3)\n",
                frame->second, floor->second, frame->second / floor->second);
}
