#include "platform/adlib/levels.h"

#include <algorithm>

namespace adlib {
namespace {

// Register offsets of each channel's modulator; its carrier is 3 further on.
constexpr uint8_t kModulatorOffset[kChannels] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

constexpr int kTotalLevel = 0x40;
constexpr int kConnection = 0xC0;
constexpr int kKeyOn = 0xB0;
constexpr int kRhythm = 0xBD;
constexpr uint8_t kKeyBit = 0x20;
constexpr uint8_t kRhythmMode = 0x20;

// The channel of an operator offset (0-21), or -1 for the gaps; carrier tells which of the two.
int ChannelOfOperator(int offset, bool* carrier) {
  const int group = offset / 8, within = offset % 8;
  if (offset < 0 || offset > 21 || within > 5) return -1;
  *carrier = within >= 3;
  return group * 3 + within % 3;
}

// In rhythm mode the drums are keyed in register BDh: bass drum on channel 6, snare and
// hi-hat on 7, tom and cymbal on 8.
struct RhythmKey {
  uint8_t bit;
  int channel;
};
constexpr RhythmKey kRhythmKeys[] = {{0x10, 6}, {0x08, 7}, {0x01, 7}, {0x04, 8}, {0x02, 8}};

}  // namespace

LevelTap::LevelTap(Copl* chip) : chip_(chip) {
  currType = TYPE_OPL2;
  Reset();
}

void LevelTap::Reset() {
  levels_.fill(kSilent);
  started_.fill(false);
  fade_ = 0;
  fading_ = false;
}

void LevelTap::init() {
  regs_.fill(0);
  if (chip_ != nullptr) chip_->init();
}

bool LevelTap::FadeApplies(int reg) const {
  bool carrier = false;
  const int channel = ChannelOfOperator(reg - kTotalLevel, &carrier);
  if (channel < 0) return false;
  // A modulator is heard only when the channel adds the two operators.
  return carrier || (regs_[kConnection + channel] & 1) != 0;
}

void LevelTap::WriteLevel(int reg) {
  int value = regs_[reg];
  if (fade_ > 0 && FadeApplies(reg)) {
    value = (value & 0xC0) | std::min(kFadeSteps, (value & 63) + fade_);
  }
  if (chip_ != nullptr) chip_->write(reg, value);
}

void LevelTap::write(int reg, int val) {
  reg &= 0xFF;
  val &= 0xFF;
  const uint8_t old = regs_[reg];
  regs_[reg] = static_cast<uint8_t>(val);
  if (reg >= kKeyOn && reg < kKeyOn + kChannels) {
    if ((val & kKeyBit) && !(old & kKeyBit)) NoteStarted(reg - kKeyOn);
  } else if (reg == kRhythm && (val & kRhythmMode)) {
    const uint8_t wasKeyed = (old & kRhythmMode) ? old : 0;
    for (const RhythmKey& key : kRhythmKeys) {
      if ((val & key.bit) && !(wasKeyed & key.bit)) NoteStarted(key.channel);
    }
  }
  if (reg >= kTotalLevel && reg < kTotalLevel + 22) {
    WriteLevel(reg);
    return;
  }
  if (chip_ != nullptr) chip_->write(reg, val);
  // A channel switched to adding its operators now hears its modulator: fade that too.
  if (fade_ > 0 && reg >= kConnection && reg < kConnection + kChannels) {
    WriteLevel(kTotalLevel + kModulatorOffset[reg - kConnection]);
  }
}

void LevelTap::BeginTick() {
  for (uint8_t& level : levels_) {
    if (level == kSilent) continue;
    level = level == 0 ? kSilent : static_cast<uint8_t>(level - 1);
  }
  started_.fill(false);
}

void LevelTap::EndTick() {
  for (int c = 0; c < kChannels; ++c) {
    if (!started_[c]) continue;
    const int m = kTotalLevel + kModulatorOffset[c];
    const int a = std::min(kFadeSteps, (regs_[m] & 63) + (FadeApplies(m) ? fade_ : 0));
    const int b = std::min(kFadeSteps, (regs_[m + 3] & 63) + fade_);
    levels_[c] = static_cast<uint8_t>(std::min((128 - a - b) / 8, 15));
  }
  started_.fill(false);
  if (fading_ && fade_ < kFadeSteps) {
    ++fade_;
    for (int reg = kTotalLevel; reg < kTotalLevel + 22; ++reg) {
      if (FadeApplies(reg)) WriteLevel(reg);
    }
  }
}

void LevelTap::StartFade() {
  fading_ = true;
}

}  // namespace adlib
