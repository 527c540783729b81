// The player kit's cost: AdPlug's HSC player, the level layer and Woody's OPL2 emulator
// rendering the intro's tune once through (98 s of sound, mono, at the chip's 49716 Hz) into a
// WAV file, side by side with adplay doing the same with the same emulator, rate and single
// chip. Targets: the kit within 5% of adplay's time, and at least 50 times faster than real
// time ("realtime" below: seconds of sound per second of work).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "intro/tune.h"
#include "platform/adlib/song.h"

namespace {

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
void KitRendersTheTune(benchmark::State& state) {
  size_t samples = 0;
  for (auto _ : state) {
    adlib::OfflineRender render(intro::kTuneArt, intro::kTuneArtSize);
    WavFile wav(TempStem() + ".wav");
    int16_t block[adlib::TickInterleave::kBlockFrames];
    samples = 0;
    while (!render.song().Looped()) {
      render.Render(block, adlib::TickInterleave::kBlockFrames);
      wav.Write(block, adlib::TickInterleave::kBlockFrames);
      samples += adlib::TickInterleave::kBlockFrames;
    }
  }
  std::filesystem::remove(TempStem() + ".wav");
  state.counters["realtime"] =
      benchmark::Counter(SecondsOfSound(samples) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["sound_s"] = SecondsOfSound(samples);
}
BENCHMARK(KitRendersTheTune)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// adplay as a child process; its CPU time is what the timer counts.
void AdplayRendersTheTune(benchmark::State& state) {
  const std::string module = TempStem() + ".hsc", wav = TempStem() + ".wav";
  {
    FILE* f = std::fopen(module.c_str(), "wb");
    std::fwrite(intro::kTuneArt, 1, intro::kTuneArtSize, f);
    std::fclose(f);
  }
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("adplay", "adplay", "-q", "-O", "disk", "-d", wav.c_str(), "-e", "woody", "--mono",
             "--16bit", "-f", "49716", "-o", module.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("adplay (package adplay) could not be run");
      break;
    }
    state.SetIterationTime(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
  }
  const size_t samples = (std::filesystem::file_size(wav) - 44) / 2;
  std::filesystem::remove(module);
  std::filesystem::remove(wav);
  state.counters["sound_s"] = SecondsOfSound(samples);
}
BENCHMARK(AdplayRendersTheTune)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
