// What the presenter writes to the sysop's terminal: a full redraw of an 80x50 screen of
// mixed glyphs and colours, and a change of one cell (target: under 32 bytes), in 16-colour
// and 24-bit colour. The "bytes" counter is the bytes of one refresh.
#include "platform/pc/presenter.h"

#include <benchmark/benchmark.h>

#include <string>

#include "platform/pc/pc.h"

namespace {

void FillScreen() {
  pc::SetVideoSize(80, 50);
  for (int i = 0; i < 80 * 50; ++i) {
    pc::Cell& cell = pc::VideoCell(i % 80, i / 80);
    cell.ch = static_cast<uint8_t>(i * 13);
    cell.attr = static_cast<uint8_t>(i / 7 * 5);  // runs of a few cells in one colour
  }
  pc::SetCursorPosition(0, 0);
  pc::SetCursorType(0x2000);
}

// A refresh after each change, as the sysop's terminal gets it after what it already shows;
// the "bytes" counter is the last refresh's.
template <typename Change>
void RefreshEach(benchmark::State& state, bool trueColor, Change change) {
  pc::Presenter presenter;
  presenter.SetTrueColor(trueColor);
  presenter.SetTerminalSize(80, 50);
  std::string out;
  presenter.Render(out);
  int n = 0;
  for (auto _ : state) {
    change(presenter, n++);
    out.clear();
    presenter.Render(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

void FullRedraw(benchmark::State& state) {
  FillScreen();
  RefreshEach(state, state.range(0) != 0,
              [](pc::Presenter& presenter, int) { presenter.Invalidate(); });
}

void OneCellChange(benchmark::State& state) {
  FillScreen();
  pc::SetCursorType(0x0607);  // the cursor is shown and goes back after the change
  pc::SetCursorPosition(10, 40);
  RefreshEach(state, state.range(0) != 0, [](pc::Presenter&, int n) {
    pc::VideoCell(37, 21).ch = static_cast<uint8_t>('A' + n % 26);  // same colour: a typed key
  });
}

void OneCellChangeNewColour(benchmark::State& state) {
  FillScreen();
  RefreshEach(state, state.range(0) != 0, [](pc::Presenter&, int n) {
    pc::Cell& cell = pc::VideoCell(37, 21);
    cell.ch = static_cast<uint8_t>(0xB0 + n % 3);
    cell.attr = static_cast<uint8_t>(0x1E + (n % 2) * 0x22);  // fore- and background change
  });
}

void NothingChanged(benchmark::State& state) {
  FillScreen();
  RefreshEach(state, false, [](pc::Presenter&, int) {});
}

}  // namespace

BENCHMARK(FullRedraw)->ArgName("truecolor")->Arg(0)->Arg(1);
BENCHMARK(OneCellChange)->ArgName("truecolor")->Arg(0)->Arg(1);
BENCHMARK(OneCellChangeNewColour)->ArgName("truecolor")->Arg(0)->Arg(1);
BENCHMARK(NothingChanged);
BENCHMARK_MAIN();
