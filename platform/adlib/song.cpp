/*
 * Plays a module held in memory through AdPlug's HSC player. Each tick the player writes registers
 * into the level layer, which passes them on to the chip; the offline render adds an emulator and
 * places those ticks between its samples. Load has to succeed before ticks do anything.
 */
#include "platform/adlib/song.h"

#include <adplug/fprovide.h>
#include <adplug/hsc.h>
#include <adplug/wemuopl.h>
#include <binstr.h>

#include <algorithm>

namespace adlib {
namespace {

// AdPlug reads modules through a file provider: this one hands out the bytes in memory.
class MemoryProvider : public CFileProvider {
 public:
  MemoryProvider(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  binistream* open(std::string) const override {
    auto* stream = new binisstream(const_cast<uint8_t*>(bytes_), static_cast<long>(size_));
    stream->setFlag(binio::BigEndian, false);
    return stream;
  }
  void close(binistream* stream) const override { delete stream; }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// The HSC loader looks at the name's extension only.
constexpr char kModuleName[] = "module.hsc";

}  // namespace

std::unique_ptr<Copl> MakeEmulator(int rate) {
  // 16-bit and not stereo, to match buffers of one int16_t per frame.
  return std::make_unique<CWemuopl>(rate, true, false);
}

Song::Song(Copl* chip) : chip_(chip), tap_(chip) {}

Song::~Song() = default;

bool Song::Load(const uint8_t* module, size_t size) {
  // Reset before loading, because the loader already writes through the layer and an old fade
  // would dim the new instruments.
  tap_.Reset();
  ticks_ = 0;
  looped_ = false;
  // The player keeps the address of tap_, so it is made once and reused for later modules.
  if (player_ == nullptr) player_ = std::make_unique<ChscPlayer>(&tap_);
  // The loader rewinds the tune, which initialises the chip and sets the instruments.
  loaded_ = module != nullptr && player_->load(kModuleName, MemoryProvider(module, size));
  return loaded_;
}

void Song::Tick() {
  if (!loaded_) return;
  tap_.BeginTick();
  if (!player_->update()) looped_ = true;
  tap_.EndTick();
  ++ticks_;
}

// Writes straight to the chip, past the level layer, so the reported levels stay as they are.
// Drums are keyed in BDh and need their own write.
void Song::Silence() {
  if (chip_ == nullptr) return;
  for (int c = 0; c < kChannels; ++c) chip_->write(0xB0 + c, 0);
  chip_->write(0xBD, 0);
  for (int reg = 0x40; reg < 0x56; ++reg) chip_->write(reg, 63);
}

unsigned Song::Order() const {
  return player_ ? player_->getorder() : 0;
}

OfflineRender::OfflineRender(const uint8_t* module, size_t size, int rate)
    : chip_(MakeEmulator(rate)), song_(chip_.get()), interleave_(rate) {
  song_.Load(module, size);
}

// The counter starts at 0, so 4 frames come out before the first tick: 0 / 18.2 + 4 gives a run of
// 4, which takes the counter to -72.
void OfflineRender::Render(int16_t* out, long frames) {
  interleave_.Render(*chip_, out, frames, [this] { song_.Tick(); });
}

std::vector<int16_t> OfflineRender::Render(long frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames));
  Render(out.data(), frames);
  return out;
}

}  // namespace adlib
