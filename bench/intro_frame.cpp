// One frame step of the intro, FrameStep as the page cycle runs it, after the intro's own
// start-up with a card (SDL's dummy sound device, so the tune plays and its levels move) and
// no window: the stars stepped on the screen, the retrace wait with its hooks (the VGA's
// presenter), the picture copied to the back buffer, the cube projected, sorted and filled,
// both groups of level bars read and drawn, the back buffer copied to the screen. Only the
// time spent waiting for the retrace is left out: the virtual clock stands in for the display.
// Target: median under 0.1 ms, and under 3 times the frame's floor, its own two 64,000-byte
// copies (picture to back buffer to screen) measured the same way in the same run (the ratio
// is printed at the end).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "bench/times.h"
#include "intro/cube.h"
#include "intro/intro.h"
#include "platform/pc/timer.h"
#include "vga/music.h"
#include "vga/vga.h"

namespace {

void SetUpIntro() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::UseVirtualClockForTest();
  intro::ResetIntro();
  intro::StartUp();
  // The sound device plays in real time: frames (each with its retrace) go on until the
  // tune's notes show in the levels, so that the bars are drawn from the first measurement.
  const auto sounding = [] {
    for (int c = 0; c < 9; ++c)
      if (vga::music.levelBlock[18 + c] != 255) return true;
    return false;
  };
  for (int i = 0; i < 1000 && !sounding(); ++i) {
    intro::FrameStep();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void WholeFrameStep(benchmark::State& state) {
  SetUpIntro();
  for (auto _ : state) {
    intro::FrameStep();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(WholeFrameStep)->Repetitions(10)->ReportAggregatesOnly(true);

// The floor: the frame's two copies, between the frame's own buffers.
void FrameCopies(benchmark::State& state) {
  SetUpIntro();
  for (auto _ : state) {
    intro::CopyImage(intro::cube.picture, intro::cube.backBuffer);
    intro::CopyImage(intro::cube.backBuffer, vga::Screen());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(FrameCopies)->Repetitions(10)->ReportAggregatesOnly(true);

// Parts of the step, for finding where its time goes.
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

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithTimes(argc, argv, [](const bench::TimesReporter& times) {
    times.PrintRatio("WholeFrameStep", "FrameCopies", "frame step / its two 64,000-byte copies",
                     "ns", "under 3");
  });
}
