// The intro's side of the AdLib music: the start-up line with the card detection, the player
// object that starts, fades and stops the tune on the player kit (platform/adlib), and the
// two groups of level bars drawn into each frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vga/vga.h"

namespace vga {

// The player object: the module it plays and what the kit is doing with it.
struct MusicPlayer {
  const uint8_t* module = nullptr;
  bool ownsModule = false;  // the player allocated the module (malloc) and frees it
  uint32_t moduleSize = 0;
  bool playing = false;  // started, and not yet stopped or faded
  bool fading = false;
};

// The music's state, all of it.
struct MusicState {
  bool adlibPresent = false;  // set by MusicInit when a card was found
  MusicPlayer player;
  // A copy of the kit's status block, taken by DrawLevelBars: bytes 18-26 are the levels of
  // channels 1-9 (0-15, 255 for silence).
  uint8_t levelBlock[40] = {};
  int levelSections = 0;  // LevelBarsSection objects alive: they let the ticks go at their end
};
extern MusicState music;
// Everything back as at program start; a module the player owns is freed (the kit is left
// as it is).
void ResetMusic();

enum class BarDirection : uint8_t { kRightward = 1, kLeftward = 2 };

// Writes probeText, resets the disk cache, probes for the card, completes the line with
// foundText and a line end or with missingText alone, and sets up the player with the module.
void MusicInit(const uint8_t* module, size_t moduleSize, std::string_view probeText,
               std::string_view foundText, std::string_view missingText);
// Starts the tune in the background.
void MusicStart();
// Optional fade-out over frames retraces (keys read and dropped), then the player stops.
void MusicStop(bool fade, uint16_t frames);

void PlayerInit();  // no module, nothing playing
// Stops what plays (freeing a module the player owns) and takes the new module.
void PlayerSetModule(const uint8_t* module, size_t moduleSize);
// Starts the module unless it plays already or there is none. The kit's ticks stay held
// until the first DrawLevelBars, so the tune's first tick comes with the first frame.
void PlayerStart();
void PlayerFade();  // when playing: the kit fades the tune out
void PlayerDone();  // when playing or fading: the kit stops; an owned module is freed

// The nine channel levels as bars beside x on rows y + 3, y + 5, ..., y + 19 of target, in
// colours colourBase + 1 onwards; nothing without a card. The kit's ticks are held while the
// levels are read and drawn, so a tick cannot change them halfway.
void DrawLevelBars(int16_t x, int16_t y, Segment target, uint8_t colourBase,
                   BarDirection direction);

// The frame's section around its groups of level bars: the ticks are held from its start
// to its end, so every group shows the same reading of the levels (a tick between two
// groups would make the mirrored groups differ). Its end lets the ticks go, as PlayerStart's
// hold is let go by the first frame.
class LevelBarsSection {
 public:
  LevelBarsSection();
  ~LevelBarsSection();
  LevelBarsSection(const LevelBarsSection&) = delete;
  LevelBarsSection& operator=(const LevelBarsSection&) = delete;
};

}  // namespace vga
