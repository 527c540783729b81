// The kit's playing machinery, free of threads and devices: AdPlug's HSC player reading a
// module from memory, the level layer in front of the chip, the OPL2 emulator, and the
// interleave of player ticks and emulator samples. The sound device and the offline render
// use the same pieces, so what is heard is what the tests render.
#pragma once

#include <adplug/opl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/adlib/levels.h"

class ChscPlayer;

namespace adlib {

// The chip's own rate: rendering at it needs no resampling.
constexpr int kChipRate = 49716;

// Woody's OPL2 emulator (the one of DOSBox and adplay's default), 16-bit mono.
std::unique_ptr<Copl> MakeEmulator(int rate);

// An HSC module playing into a chip (null: into nowhere) through the level layer.
class Song {
 public:
  explicit Song(Copl* chip);
  ~Song();
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;

  // Loads the module (the bytes are read now, not kept) and initialises the chip; false
  // when AdPlug refuses it (under 2739 or over 59188 bytes). Levels start at 255.
  bool Load(const uint8_t* module, size_t size);
  bool Loaded() const { return loaded_; }
  // One player tick (18.2 a second): the levels age, the player writes its registers.
  void Tick();
  // All channels keyed off and turned down at once.
  void Silence();
  void StartFade() { tap_.StartFade(); }

  const std::array<uint8_t, kChannels>& Levels() const { return tap_.Levels(); }
  uint64_t Ticks() const { return ticks_; }
  // The player's position in the order list.
  unsigned Order() const;
  // True once the player has gone past the end of the order list (it plays on from the
  // jump it found there, for ever).
  bool Looped() const { return looped_; }

 private:
  Copl* chip_;
  LevelTap tap_;
  std::unique_ptr<ChscPlayer> player_;
  bool loaded_ = false;
  bool looped_ = false;
  uint64_t ticks_ = 0;
};

// adplay's mixing of ticks and samples: a running counter gains the rate at each tick and
// loses 18.2 per sample; a tick falls due whenever it goes below zero; samples are rendered
// in runs of about rate / 18.2 rounded to multiples of four, within blocks of 512 frames.
// Output is the same however the caller cuts it into pieces, so the sound device (whatever
// its buffer size) plays exactly what adplay writes to a file.
class TickInterleave {
 public:
  static constexpr long kBlockFrames = 512;

  explicit TickInterleave(int rate) : rate_(rate) {}
  // Renders frames samples of chip into out; tick() runs wherever a tick falls due.
  template <typename TickFn>
  void Render(Copl& chip, int16_t* out, long frames, TickFn&& tick);

 private:
  long rate_;
  long counter_ = 0;
  long blockLeft_ = 0;  // frames left in the current block
  long runLeft_ = 0;    // frames left in the current run (already counted off)
};

template <typename TickFn>
void TickInterleave::Render(Copl& chip, int16_t* out, long frames, TickFn&& tick) {
  constexpr float kRefresh = 18.2f;  // the HSC player's rate, as AdPlug gives it
  while (frames > 0) {
    if (runLeft_ == 0) {
      if (blockLeft_ == 0) blockLeft_ = kBlockFrames;
      while (counter_ < 0) {
        counter_ += rate_;
        tick();
      }
      // The same float arithmetic as adplay's, or the ticks would drift apart by a sample.
      runLeft_ = std::min(blockLeft_, static_cast<long>(counter_ / kRefresh + 4) & ~3L);
      counter_ -= static_cast<long>(kRefresh * runLeft_);
      blockLeft_ -= runLeft_;
    }
    const long n = std::min(runLeft_, frames);
    chip.update(out, static_cast<int>(n));
    out += n;
    frames -= n;
    runLeft_ -= n;
  }
}

// The kit without a device, for tests and benchmarks: a song into its own emulator, ticked
// and rendered exactly as the sound device does it, from the start of the tune.
class OfflineRender {
 public:
  OfflineRender(const uint8_t* module, size_t size, int rate = kChipRate);
  bool Loaded() const { return song_.Loaded(); }
  // The next frames samples (16-bit mono).
  void Render(int16_t* out, long frames);
  std::vector<int16_t> Render(long frames);
  const Song& song() const { return song_; }

 private:
  std::unique_ptr<Copl> chip_;
  Song song_;
  TickInterleave interleave_;
};

}  // namespace adlib
