#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/adlib/card.h"
#include "platform/adlib/song.h"
#include "platform/adlib/ticks.h"

namespace adlib {
namespace {

// About 20 ms of sound a callback: the bars run that far ahead of what is heard.
constexpr int kDeviceFrames = 1024;

// Sound drivers write their complaints to standard error (ALSA without a sound card, SDL's
// notice that it writes to a file); while a device is being looked for, that goes nowhere.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

class PresentCard : public Card {
 public:
  // Null when no sound device opens.
  static std::unique_ptr<PresentCard> Open();
  ~PresentCard() override { Close(); }

  bool Answers() const override { return true; }
  Copl* Chip() override { return chip_.get(); }
  void StartTicks(void (*tick)()) override {
    // The tune's first tick comes with its first samples, as in adplay's render.
    interleave_ = TickInterleave(rate_);
    tick_ = tick;
  }
  void StopTicks() override { tick_ = nullptr; }
  void Close() override {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a callback under way
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
  }

 private:
  PresentCard() : interleave_(kChipRate) {}

  // The sound device's thread: the chip plays on between the kit's calls, and the tune's
  // ticks fall between its samples.
  static void Fill(void* self, Uint8* stream, int bytes) {
    auto* card = static_cast<PresentCard*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const long frames = bytes / static_cast<int>(sizeof(int16_t));
    HoldTicks();
    if (card->tick_ != nullptr) {
      card->interleave_.Render(*card->chip_, out, frames, card->tick_);
    } else {
      card->chip_->update(out, static_cast<int>(frames));
    }
    ReleaseTicks();
  }

  SDL_AudioDeviceID device_ = 0;
  int rate_ = kChipRate;
  std::unique_ptr<Copl> chip_;
  TickInterleave interleave_;
  void (*tick_)() = nullptr;
};

std::unique_ptr<PresentCard> PresentCard::Open() {
  QuietStandardError quiet;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  std::unique_ptr<PresentCard> card(new PresentCard());
  SDL_AudioSpec wanted{};
  wanted.freq = kChipRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kDeviceFrames;
  wanted.callback = Fill;
  wanted.userdata = card.get();
  SDL_AudioSpec got{};
  // The emulator renders at whatever rate the device takes; SDL converts the rest.
  card->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (card->device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  card->rate_ = got.freq;
  card->chip_ = MakeEmulator(got.freq);
  card->interleave_ = TickInterleave(got.freq);
  // The chip sounds from now on, silent until the kit plays.
  SDL_PauseAudioDevice(card->device_, 0);
  return card;
}

}  // namespace

std::unique_ptr<Card> OpenCard() {
  const char* setting = std::getenv("ZARN_ADLIB");
  if (setting != nullptr && std::strcmp(setting, "none") == 0) return MakeAbsentCard();
  std::unique_ptr<Card> card = PresentCard::Open();
  return card != nullptr ? std::move(card) : MakeAbsentCard();
}

}  // namespace adlib
