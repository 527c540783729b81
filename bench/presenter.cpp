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

void FullRedraw(benchmark::State& state) {
  FillScreen();
  pc::Presenter presenter;
  presenter.SetTrueColor(state.range(0) != 0);
  presenter.SetTerminalSize(80, 50);
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    presenter.Invalidate();
    out.clear();
    presenter.Render(out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void OneCellChange(benchmark::State& state) {
  FillScreen();
  pc::SetCursorType(0x0607);  // the cursor is shown and goes back after the change
  pc::SetCursorPosition(10, 40);
  pc::Presenter presenter;
  presenter.SetTrueColor(state.range(0) != 0);
  presenter.SetTerminalSize(80, 50);
  std::string out;
  presenter.Render(out);
  size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    pc::Cell& cell = pc::VideoCell(37, 21);
    cell.ch = static_cast<uint8_t>('A' + n++ % 26);  // same colour: the usual typed key
    out.clear();
    presenter.Render(out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void OneCellChangeNewColour(benchmark::State& state) {
  FillScreen();
  pc::Presenter presenter;
  presenter.SetTrueColor(state.range(0) != 0);
  presenter.SetTerminalSize(80, 50);
  std::string out;
  presenter.Render(out);
  size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    pc::Cell& cell = pc::VideoCell(37, 21);
    cell.ch = static_cast<uint8_t>(0xB0 + n % 3);
    cell.attr = static_cast<uint8_t>(0x1E + (n++ % 2) * 0x22);  // fore- and background change
    out.clear();
    presenter.Render(out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void NothingChanged(benchmark::State& state) {
  FillScreen();
  pc::Presenter presenter;
  presenter.SetTerminalSize(80, 50);
  std::string out;
  presenter.Render(out);
  for (auto _ : state) {
    out.clear();
    presenter.Render(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

}  // namespace

BENCHMARK(FullRedraw)->ArgName("truecolor")->Arg(0)->Arg(1);
BENCHMARK(OneCellChange)->ArgName("truecolor")->Arg(0)->Arg(1);
BENCHMARK(OneCellChangeNewColour)->ArgName("truecolor")->Arg(0)->Arg(1);
BENCHMARK(NothingChanged);
BENCHMARK_MAIN();
