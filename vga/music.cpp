/*
 * Plays one AdLib tune through the player kit and draws its channel levels as bars of pixels.
 * MusicInit comes first: it looks for the card and hands the module to the global musicPlayer,
 * whose playing and fading flags decide which kit calls are made. Starting the tune leaves the
 * kit's ticks held, and a frame's level bars or the stop let them go.
 */
#include "vga/music.h"

#include <cstdlib>

#include "console/console.h"
#include "platform/adlib/kit.h"
#include "platform/adlib/ticks.h"
#include "platform/dos/disk_cache.h"

namespace vga {

bool adlibPresent = false;
MusicPlayer musicPlayer;
uint8_t levelBlock[40];

namespace {

void ReleaseOwnedModule() {
  // The pointer keeps its old address after the free, so both callers overwrite it straight
  // afterwards.
  if (musicPlayer.ownsModule) std::free(const_cast<uint8_t*>(musicPlayer.module));
  musicPlayer.ownsModule = false;
}

}  // namespace

void PlayerInit() {
  musicPlayer = MusicPlayer{};
}

void PlayerSetModule(const uint8_t* module, size_t moduleSize) {
  if (musicPlayer.fading || musicPlayer.playing) {
    // The kit stops before the old module is freed, so it cannot go on reading released memory.
    adlib::Stop();
    musicPlayer.fading = musicPlayer.playing = false;
  }
  ReleaseOwnedModule();
  musicPlayer.module = module;
  musicPlayer.moduleSize = static_cast<uint32_t>(moduleSize);
}

void PlayerStart() {
  if (musicPlayer.playing || musicPlayer.module == nullptr) return;
  // Held until the level bars of the first frame let go.
  adlib::HoldTicks();
  adlib::Start(musicPlayer.module, musicPlayer.moduleSize);
  musicPlayer.playing = true;
}

void PlayerFade() {
  if (!musicPlayer.playing) return;
  adlib::Fade();
  musicPlayer.fading = true;
  // With playing cleared, the repeated calls from MusicStop's loop return at once and the fade
  // starts just once.
  musicPlayer.playing = false;
}

void PlayerDone() {
  if (musicPlayer.playing || musicPlayer.fading) adlib::Stop();
  musicPlayer.playing = musicPlayer.fading = false;
  if (musicPlayer.ownsModule) {
    ReleaseOwnedModule();
    musicPlayer.module = nullptr;
  }
}

void MusicInit(const uint8_t* module, size_t moduleSize, std::string_view probeText,
               std::string_view foundText, std::string_view missingText) {
  console::Write(probeText);
  dos::ResetDiskCache();
  if (adlib::Detect().has_value()) {
    console::WriteLine(foundText);
    adlibPresent = true;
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

namespace {
int levelSections = 0;  // LevelBarsSection objects alive: they let the ticks go at their end
}  // namespace

LevelBarsSection::LevelBarsSection() {
  ++levelSections;
  adlib::HoldTicks();
}

LevelBarsSection::~LevelBarsSection() {
  if (--levelSections == 0) adlib::ReleaseTicks();
}

void DrawLevelBars(int16_t x, int16_t y, Segment target, uint8_t colourBase,
                   BarDirection direction) {
  adlib::HoldTicks();
  if (adlibPresent) {
    adlib::Status(levelBlock);
    for (int i = 1; i <= 9; ++i) {
      int level = levelBlock[17 + i];
      // 255 stands for silence and gives no bar. Level 3 at x = 71 rightward fills columns 72 to
      // 74 in colours colourBase + 1 to colourBase + 3.
      if (level == 255) level = 0;
      const int row = y + 2 * i + 1;
      for (int j = 1; j <= 48 && j <= level; ++j) {
        const int column = direction == BarDirection::kRightward ? x + j : x - j;
        PutPixel(static_cast<uint16_t>(column), static_cast<uint16_t>(row), target,
                 static_cast<uint8_t>(colourBase + j));
      }
    }
  }
  // Reached without a card too, since PlayerStart's hold has to end there as well. Inside a
  // section the release is left to the destructor.
  if (levelSections == 0) adlib::ReleaseTicks();
}

}  // namespace vga
