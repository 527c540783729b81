// Composing one frame of the intro, as FrameStep does it but without the wait for the
// retrace: stars stepped on the screen, picture copied to the back buffer, the cube projected,
// sorted and filled, the back buffer copied to the screen. Target: median under 0.1 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>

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
  intro::picture = vga::AllocateImage();
  intro::backBuffer = vga::AllocateImage();
  intro::CopyImage(intro::kPictureArt, intro::picture);
  intro::InitCube();
  vga::InitStars(3, 300, 2, 1, 60);
}

void ComposeFrame(benchmark::State& state) {
  SetUpIntro();
  for (auto _ : state) {
    vga::StepStars(0, 0, 319, 199);
    intro::CopyImage(intro::picture, intro::backBuffer);
    intro::ProjectVertices(intro::cubeCenterX, intro::cubeCenterY);
    intro::ComputeFaceDepths();
    intro::DrawNearestFaces();
    intro::AdvanceAngles();
    intro::CopyImage(intro::backBuffer, vga::Screen());
    benchmark::DoNotOptimize(vga::Screen()[36 * 320 + 155]);
  }
}
BENCHMARK(ComposeFrame)->Repetitions(10)->ReportAggregatesOnly(true);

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

BENCHMARK_MAIN();
