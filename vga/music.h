// The intro's side of the AdLib music: the start-up line with the card detection, the player
// that starts and stops the tune, and the two groups of level bars drawn into each frame.
//
// The player kit is not wired in yet: every call here is in place in the intro and does
// nothing, so the intro runs silent, without the "Adlib-card..." line and without bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vga/vga.h"

namespace vga {

// Set by MusicInit when a card was found.
extern bool adlibPresent;

enum class BarDirection : uint8_t { kRightward = 1, kLeftward = 2 };

// Writes probeText, probes for the card, completes the line with foundText and a line end or
// with missingText alone, and sets up the player with the module.
void MusicInit(const uint8_t* module, size_t moduleSize, std::string_view probeText,
               std::string_view foundText, std::string_view missingText);
// Starts the tune in the background (on the user tick, interrupt 1Ch).
void MusicStart();
// Optional fade-out over frames retraces, then the player stops and the chip is silent.
void MusicStop(bool fade, uint16_t frames);
// The nine channel levels as bars beside x on rows y + 3, y + 5, ..., y + 19 of target.
void DrawLevelBars(int16_t x, int16_t y, Segment target, uint8_t colourBase,
                   BarDirection direction);

}  // namespace vga
