// Helpers of the kit's tests: a chip that records what it is told, test modules (the corpus
// files and small ones made on the spot), and adplay's render of a module for comparison.
#pragma once

#include <adplug/opl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/adlib/card.h"
#include "platform/adlib/song.h"
#include "platform/adlib/ticks.h"

namespace adlib::test {

// Keeps the register state and a log of the writes ("reg <- val" in hex, as AdPlug's own
// player test writes it).
class RecordingChip : public Copl {
 public:
  void write(int reg, int val) override {
    regs[reg & 0xFF] = static_cast<uint8_t>(val);
    char line[16];
    std::snprintf(line, sizeof line, "%x <- %x\n", reg, val);
    log += line;
  }
  void init() override {
    regs.assign(256, 0);
    log += "init\n";
  }
  std::vector<uint8_t> regs = std::vector<uint8_t>(256, 0);
  std::string log;
};

// A card whose ticks the test gives by hand; it counts the kit's starts and stops.
class HandCard : public Card {
 public:
  explicit HandCard(bool answers = true) : answers_(answers) {}
  bool Answers() const override { return answers_; }
  Copl* Chip() override { return &chip; }
  void StartTicks(void (*t)()) override {
    tick = t;
    ++starts;
  }
  void StopTicks() override {
    tick = nullptr;
    ++stops;
  }
  void Tick() { RunTick(tick); }

  RecordingChip chip;
  void (*tick)() = nullptr;
  int starts = 0, stops = 0;

 private:
  bool answers_;
};

// The HSC modules of the test corpus (corpus/hsc, with their sources).
inline std::filesystem::path TestData(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "corpus" / "hsc" / name;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline const std::vector<std::string>& CorpusModules() {
  static const std::vector<std::string> names = {"adthelib.hsc", "crystal2.hsc", "fantasy.hsc",
                                                 "intro.hsc",    "smkerem.hsc",  "techno.hsc"};
  return names;
}

// An HSC module of one pattern. Instrument i (on channel i from the start) has modulator
// total level modLevel[i] and carrier total level carLevel[i], a sustained envelope, and FM
// connection; row 0 plays note 49 (octave 4, C) on every channel whose noteOn is set.
struct ModuleSpec {
  uint8_t modLevel[9] = {};
  uint8_t carLevel[9] = {};
  bool noteOn[9] = {};
};
inline std::vector<uint8_t> MakeModule(const ModuleSpec& spec) {
  std::vector<uint8_t> m(1536 + 51 + 1152, 0);
  for (int i = 0; i < 9; ++i) {
    uint8_t* ins = &m[i * 12];
    ins[0] = ins[1] = 0x21;  // sustained, multiple 1
    ins[2] = spec.carLevel[i];
    ins[3] = spec.modLevel[i];
    ins[4] = ins[5] = 0xF2;  // fast attack, slow decay
    ins[6] = ins[7] = 0x24;
  }
  m[1536] = 0;  // the one pattern, then the end of the order list
  std::fill(m.begin() + 1537, m.begin() + 1587, 0xFF);
  for (int c = 0; c < 9; ++c) {
    if (spec.noteOn[c]) m[1587 + c * 2] = 49;
  }
  return m;
}

// adplay's render of the module with Woody's emulator, one chip, mono, 16-bit at the rate,
// played once: its samples, or empty when adplay could not be run.
inline std::vector<int16_t> AdplayRender(const std::vector<uint8_t>& module, int rate) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string stem = (dir / ("zarn-adplay-" + std::to_string(getpid()))).string();
  {
    std::ofstream out(stem + ".hsc", std::ios::binary);
    out.write(reinterpret_cast<const char*>(module.data()), static_cast<long>(module.size()));
  }
  const std::string command = "adplay -q -O disk -d '" + stem +
                              ".wav' -e woody --mono --16bit -f " + std::to_string(rate) + " -o '" +
                              stem + ".hsc' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::vector<uint8_t> wav = ReadBytes(stem + ".wav");
  std::filesystem::remove(stem + ".hsc");
  std::filesystem::remove(stem + ".wav");
  std::vector<int16_t> samples;
  if (status != 0 || wav.size() < 44) return samples;
  samples.resize((wav.size() - 44) / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
  }
  return samples;
}

// The module played for ticks ticks, its levels checked against the rules worked out
// independently from the register writes of each tick: a channel keyed on afresh (in its
// B0h register, or as a drum in BDh) gets min((128 - a - b) div 8, 15) from its operators'
// total levels; otherwise one less, and 255 after 0.
struct LevelCheck {
  std::string mismatch;  // the first tick and channel where the kit differs; empty if none
  int notes = 0;
  int loudest = 0;
  std::vector<int> firstNoteTick = std::vector<int>(9, -1);
};
inline LevelCheck CheckLevels(const std::vector<uint8_t>& module, int ticks) {
  static const int kModulator[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  static const struct {
    int bit, channel;
  } kDrums[] = {{0x10, 6}, {0x08, 7}, {0x01, 7}, {0x04, 8}, {0x02, 8}};
  LevelCheck check;
  RecordingChip chip;
  Song song(&chip);
  if (!song.Load(module.data(), module.size())) {
    check.mismatch = "not loaded";
    return check;
  }
  uint8_t expected[9];
  std::fill(expected, expected + 9, 255);
  for (int t = 0; t < ticks && check.mismatch.empty(); ++t) {
    std::vector<uint8_t> regs = chip.regs;
    bool started[9] = {};
    chip.log.clear();
    song.Tick();
    for (size_t pos = 0; pos < chip.log.size(); pos = chip.log.find('\n', pos) + 1) {
      unsigned reg = 0, val = 0;
      std::sscanf(chip.log.c_str() + pos, "%x <- %x", &reg, &val);
      if (reg >= 0xB0 && reg <= 0xB8 && (val & 0x20) && !(regs[reg] & 0x20)) {
        started[reg - 0xB0] = true;
      }
      if (reg == 0xBD && (val & 0x20)) {
        for (const auto& drum : kDrums) {
          const bool was = (regs[0xBD] & 0x20) && (regs[0xBD] & drum.bit);
          if ((val & drum.bit) && !was) started[drum.channel] = true;
        }
      }
      regs[reg] = static_cast<uint8_t>(val);
    }
    for (int c = 0; c < 9; ++c) {
      if (started[c]) {
        const int a = chip.regs[0x40 + kModulator[c]] & 63;
        const int b = chip.regs[0x43 + kModulator[c]] & 63;
        expected[c] = static_cast<uint8_t>(std::min((128 - a - b) / 8, 15));
        ++check.notes;
        check.loudest = std::max<int>(check.loudest, expected[c]);
        if (check.firstNoteTick[c] < 0) check.firstNoteTick[c] = t;
      } else if (expected[c] != 255) {
        expected[c] = expected[c] == 0 ? 255 : static_cast<uint8_t>(expected[c] - 1);
      }
      if (song.Levels()[c] != expected[c]) {
        check.mismatch = "tick " + std::to_string(t) + " channel " + std::to_string(c) + ": " +
                         std::to_string(song.Levels()[c]) + " instead of " +
                         std::to_string(expected[c]);
      }
    }
  }
  return check;
}

}  // namespace adlib::test
