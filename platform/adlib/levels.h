// The layer between the HSC player and the chip: every register write passes through it on
// its way to the chip (or to nowhere, without a card). It watches key-on and total level to
// keep the nine channel levels the level bars show, and it lowers the volume for a fade-out.
//
// Levels: when a note starts on a channel, its level becomes min((128 - a - b) div 8, 15),
// a and b being the two operators' total levels (attenuation, 0-63) as the chip has them at
// the end of that tick; every later tick takes one off, and after 0 comes 255 (silent) until
// the next note. A channel that has played nothing since the start shows 255.
#pragma once

#include <adplug/opl.h>

#include <array>
#include <cstdint>

namespace adlib {

constexpr int kChannels = 9;
constexpr uint8_t kSilent = 255;
// The most attenuation a fade reaches: the chip's total level is 6 bits.
constexpr int kFadeSteps = 63;

class LevelTap : public Copl {
 public:
  // chip may be null: the writes are then only watched.
  explicit LevelTap(Copl* chip);

  void write(int reg, int val) override;
  void init() override;

  // Call around each player tick: BeginTick ages the levels, EndTick gives the notes begun in
  // between their levels, and moves a fade on by one step.
  void BeginTick();
  void EndTick();

  // Every channel back to 255, no fade (the start of a tune).
  void Reset();
  // From now on each tick adds one step of attenuation, up to kFadeSteps.
  void StartFade();
  int FadeStep() const { return fade_; }

  const std::array<uint8_t, kChannels>& Levels() const { return levels_; }

 private:
  // Writes a total-level register with the fade's attenuation added.
  void WriteLevel(int reg);
  bool FadeApplies(int reg) const;
  void NoteStarted(int channel) { started_[channel] = true; }

  Copl* chip_;
  std::array<uint8_t, 256> regs_{};  // as the player wrote them (before the fade)
  std::array<uint8_t, kChannels> levels_{};
  std::array<bool, kChannels> started_{};
  int fade_ = 0;
  bool fading_ = false;
};

}  // namespace adlib
