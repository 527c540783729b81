// The player kit's cost: AdPlug's HSC player, the level layer and Woody's OPL2 emulator
// rendering the intro's tune once through (98 s of sound, mono, at the chip's 49716 Hz) into a
// WAV file, side by side with adplay doing the same with the same emulator, rate and single
// chip. Both sides are whole processes, measured the same way: the kit is this program run
// again with --render-tune WAV, and each run counts the child's CPU time from its start to
// its exit. Targets: the kit within 5% of adplay's time, and at least 50 times faster than
// real time ("realtime" below: seconds of sound per second of work).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/times.h"
#include "intro/tune.h"
#include "platform/adlib/song.h"

namespace {

constexpr const char* kRenderOption = "--render-tune";

const std::string& TempStem() {
  static const std::string stem =
      (std::filesystem::temp_directory_path() / ("zarn-bench-music-" + std::to_string(getpid())))
          .string();
  return stem;
}

// A mono 16-bit WAV file at the chip's rate, its sizes filled in at the end.
class WavFile {
 public:
  explicit WavFile(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    const uint8_t header[44] = {'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W', 'A', 'V',
                                'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                1,   0,   0x34, 0xC2, 0,   0,   0x68, 0x84, 1,   0,   2,
                                0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    std::fwrite(header, 1, sizeof header, f_);
  }
  ~WavFile() {
    const uint32_t riff = 36 + bytes_;
    std::fseek(f_, 4, SEEK_SET);
    std::fwrite(&riff, 4, 1, f_);
    std::fseek(f_, 40, SEEK_SET);
    std::fwrite(&bytes_, 4, 1, f_);
    std::fclose(f_);
  }
  void Write(const int16_t* samples, size_t n) {
    std::fwrite(samples, 2, n, f_);
    bytes_ += static_cast<uint32_t>(n * 2);
  }

 private:
  FILE* f_;
  uint32_t bytes_ = 0;
};

double SecondsOfSound(size_t samples) {
  return static_cast<double>(samples) / adlib::kChipRate;
}

// Once through, in whole blocks of 512 frames, as adplay's disk writer plays it.
void RenderWithTheKit(const std::string& path) {
  adlib::OfflineRender render(intro::kTuneArt, intro::kTuneArtSize);
  WavFile wav(path);
  int16_t block[adlib::TickInterleave::kBlockFrames];
  while (!render.song().Looped()) {
    render.Render(block, adlib::TickInterleave::kBlockFrames);
    wav.Write(block, adlib::TickInterleave::kBlockFrames);
  }
}

// Runs the command as a child, its output discarded; the CPU time (user and system) it took
// from its start to its exit, or a negative value when it could not run or failed.
double ChildCpuSeconds(const std::vector<std::string>& command) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Both sides the same way: the command renders the tune into the WAV file, and each
// iteration is its CPU time as a whole process.
void RenderInAChild(benchmark::State& state, const std::vector<std::string>& command,
                    const std::string& wav, const char* missing) {
  double seconds = 0;
  for (auto _ : state) {
    const double once = ChildCpuSeconds(command);
    if (once < 0) {
      state.SkipWithError(missing);
      return;
    }
    state.SetIterationTime(once);
    seconds += once;
  }
  const double sound = SecondsOfSound((std::filesystem::file_size(wav) - 44) / 2);
  std::filesystem::remove(wav);
  state.counters["sound_s"] = sound;
  if (seconds > 0) state.counters["realtime"] = sound * state.iterations() / seconds;
}

// The kit: this program again, told to render.
void KitRendersTheTune(benchmark::State& state) {
  const std::string wav = TempStem() + "-kit.wav";
  RenderInAChild(state, {"/proc/self/exe", kRenderOption, wav}, wav, "the kit's render failed");
}
BENCHMARK(KitRendersTheTune)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

void AdplayRendersTheTune(benchmark::State& state) {
  const std::string module = TempStem() + ".hsc", wav = TempStem() + "-adplay.wav";
  {
    FILE* f = std::fopen(module.c_str(), "wb");
    std::fwrite(intro::kTuneArt, 1, intro::kTuneArtSize, f);
    std::fclose(f);
  }
  RenderInAChild(state,
                 {"adplay", "-q", "-O", "disk", "-d", wav, "-e", "woody", "--mono", "--16bit", "-f",
                  "49716", "-o", module},
                 wav, "adplay (package adplay) could not be run");
  std::filesystem::remove(module);
}
BENCHMARK(AdplayRendersTheTune)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == kRenderOption) {
    RenderWithTheKit(argv[2]);
    return 0;
  }
  return bench::RunWithTimes(argc, argv, [](const bench::TimesReporter& times) {
    times.PrintRatio("KitRendersTheTune", "AdplayRendersTheTune", "kit / adplay, whole processes",
                     "ms", "at most 1.05");
  });
}
