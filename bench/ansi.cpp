// The local ANSI driver's throughput over the whole ANSI corpus (target: at least as fast
// as libvterm), side by side with libvterm's parser and screen on the same bytes (decoded
// from CP437 to UTF-8 beforehand, outside the timing). The driver renders on the console's
// screen model in the advert display's blocks of 80 bytes, as the door does; the virtual
// clock keeps a BEL in the art from sleeping. The corpus is the directory ZARN_CORPUS names
// when the benchmark runs, else corpus/ansi in this tree (the tests' real ANSI art).
#include "ansi/ansi.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <vterm.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/pc/cp437.h"
#include "platform/pc/timer.h"

namespace {

std::vector<std::string> Corpus() {
  const char* dir = getenv("ZARN_CORPUS");
  const std::filesystem::path path = dir ? dir : ZARN_CORPUS_DIR;
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error))
    if (entry.path().extension() == ".ans") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> art;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    art.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return art;
}

const std::vector<std::string>& Art() {
  static const std::vector<std::string> art = Corpus();
  return art;
}

size_t TotalBytes() {
  size_t n = 0;
  for (const std::string& a : Art()) n += a.size();
  return n;
}

void BM_AnsiWriteCorpus(benchmark::State& state) {
  if (Art().empty()) return state.SkipWithError("no ANSI corpus");
  setenv("ZARN_LOCAL", "none", 1);
  pc::UseVirtualClockForTest();
  console::InitConsole();
  for (auto _ : state) {
    for (const std::string& a : Art()) {
      ansi::AnsiDriver driver;  // each file from the state of program start
      for (size_t i = 0; i < a.size(); i += 80)
        driver.Write(std::string_view(a).substr(i, 80), ansi::ConsoleScreen());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}

void BM_LibvtermCorpus(benchmark::State& state) {
  if (Art().empty()) return state.SkipWithError("no ANSI corpus");
  std::vector<std::string> utf8;
  for (const std::string& a : Art()) {
    std::string& u = utf8.emplace_back();
    for (unsigned char b : a) {
      if (b < 0x20 || b == 0x7F)
        u += static_cast<char>(b);
      else
        pc::AppendCp437Utf8(u, b);
    }
  }
  for (auto _ : state) {
    for (const std::string& u : utf8) {
      VTerm* vt = vterm_new(25, 80);
      vterm_set_utf8(vt, 1);
      VTermScreen* screen = vterm_obtain_screen(vt);
      vterm_screen_reset(screen, 1);
      vterm_input_write(vt, u.data(), u.size());
      benchmark::DoNotOptimize(screen);
      vterm_free(vt);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}

BENCHMARK(BM_AnsiWriteCorpus);
BENCHMARK(BM_LibvtermCorpus);

}  // namespace

BENCHMARK_MAIN();
