#include "vga/music.h"

#include <cstdlib>

#include "console/console.h"
#include "platform/adlib/kit.h"
#include "platform/adlib/ticks.h"
#include "platform/dos/disk_cache.h"

namespace vga {

MusicState music;

namespace {

void ReleaseOwnedModule() {
  if (music.player.ownsModule) std::free(const_cast<uint8_t*>(music.player.module));
  music.player.ownsModule = false;
}

}  // namespace

void ResetMusic() {
  ReleaseOwnedModule();
  music = MusicState{};
}

void PlayerInit() {
  music.player = MusicPlayer{};
}

void PlayerSetModule(const uint8_t* module, size_t moduleSize) {
  if (music.player.fading || music.player.playing) {
    adlib::Stop();
    music.player.fading = music.player.playing = false;
  }
  ReleaseOwnedModule();
  music.player.module = module;
  music.player.moduleSize = static_cast<uint32_t>(moduleSize);
}

void PlayerStart() {
  if (music.player.playing || music.player.module == nullptr) return;
  // Held until the level bars of the first frame let go.
  adlib::HoldTicks();
  adlib::Start(music.player.module, music.player.moduleSize);
  music.player.playing = true;
}

void PlayerFade() {
  if (!music.player.playing) return;
  adlib::Fade();
  music.player.fading = true;
  music.player.playing = false;
}

void PlayerDone() {
  if (music.player.playing || music.player.fading) adlib::Stop();
  music.player.playing = music.player.fading = false;
  if (music.player.ownsModule) {
    ReleaseOwnedModule();
    music.player.module = nullptr;
  }
}

void MusicInit(const uint8_t* module, size_t moduleSize, std::string_view probeText,
               std::string_view foundText, std::string_view missingText) {
  console::Write(probeText);
  dos::ResetDiskCache();
  if (adlib::Detect().has_value()) {
    console::WriteLine(foundText);
    music.adlibPresent = true;
  } else {
    console::Write(missingText);
  }
  PlayerInit();
  PlayerSetModule(module, moduleSize);
}

void MusicStart() {
  PlayerStart();
}

void MusicStop(bool fade, uint16_t frames) {
  if (fade) {
    for (uint16_t i = 0; i < frames; ++i) {
      FlushKeys();
      PlayerFade();
      WaitRetrace();
    }
  }
  PlayerDone();
  // A stop before the first frame leaves the ticks held since PlayerStart: let them go.
  adlib::ReleaseTicks();
}

LevelBarsSection::LevelBarsSection() {
  ++music.levelSections;
  adlib::HoldTicks();
}

LevelBarsSection::~LevelBarsSection() {
  if (--music.levelSections == 0) adlib::ReleaseTicks();
}

void DrawLevelBars(int16_t x, int16_t y, Segment target, uint8_t colourBase,
                   BarDirection direction) {
  adlib::HoldTicks();
  if (music.adlibPresent) {
    adlib::Status(music.levelBlock);
    for (int i = 1; i <= 9; ++i) {
      int level = music.levelBlock[17 + i];
      if (level == 255) level = 0;
      const int row = y + 2 * i + 1;
      for (int j = 1; j <= 48 && j <= level; ++j) {
        const int column = direction == BarDirection::kRightward ? x + j : x - j;
        PutPixel(static_cast<uint16_t>(column), static_cast<uint16_t>(row), target,
                 static_cast<uint8_t>(colourBase + j));
      }
    }
  }
  if (music.levelSections == 0) adlib::ReleaseTicks();
}

}  // namespace vga
