// The AdLib player kit: the five functions the intro calls (0 start, 2 stop, 3 fade,
// 4 detect, 7 status), on AdPlug's HSC player and an OPL2 emulator. The tune plays in the
// background on the kit's own ticks (ticks.h) from Start to Stop, for ever: the end of the
// order list leads back to where the module says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace adlib {

class Card;  // platform/adlib/card.h

constexpr uint16_t kAdlibPort = 0x388;
constexpr int kStatusBytes = 40;
// Bytes 18-26 of the status block: the levels of channels 1-9 (0-15, or 255 when silent).
// The other bytes are 0.
constexpr int kStatusLevels = 18;

// Function 4: the AdLib test at the standard port. The first call chooses the card (see
// OpenCard) for the rest of the run; the port is nullopt when no chip answers.
std::optional<uint16_t> Detect();
// Function 0: stops a tune that plays, initialises the chip and starts the module (read now;
// the bytes need not stay). A module AdPlug refuses plays nothing.
void Start(const uint8_t* module, size_t size);
// Function 2: the ticks end and every channel is silenced at once.
void Stop();
// Function 3: the tune fades out, one step of attenuation per tick (63 steps), and plays on
// unheard until Stop.
void Fade();
// Function 7: the status block, as it stood after the last tick.
void Status(uint8_t* block);

// Whether a tune is playing (Start without Stop), for tests.
bool Playing();

// Test seam: the card the kit uses from now on (instead of detecting one); null forgets it,
// so the next Detect chooses again.
void UseCardForTest(std::unique_ptr<Card> card);

}  // namespace adlib
