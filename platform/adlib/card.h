// The AdLib card behind the kit, as one interface with its kinds as peers: a present card (an
// OPL2 emulator whose samples go to an SDL2 sound device) and an absent one (no chip: writes
// go nowhere). Each card also brings the clock the kit's ticks run on.
#pragma once

#include <adplug/opl.h>

#include <memory>

namespace adlib {

class Card {
 public:
  virtual ~Card() = default;
  // The AdLib timer test at the standard port: whether a chip answers.
  virtual bool Answers() const = 0;
  // Where the player's register writes go; null when nothing takes them.
  virtual Copl* Chip() = 0;
  // From now on tick runs 18.2 times a second, with the ticks held (ticks.h), until
  // StopTicks. Both are called with the ticks held.
  virtual void StartTicks(void (*tick)()) = 0;
  virtual void StopTicks() = 0;
  // At the end of the program: the sound device closes. Called with the ticks not held.
  virtual void Close() {}
};

// The card detection finds: none with ZARN_ADLIB=none; otherwise a present card when a sound
// device opens (any SDL audio driver counts, dummy and disk included), else none. The
// driver's own complaints while trying are kept off the terminal.
std::unique_ptr<Card> OpenCard();

// No chip; the ticks run on the BIOS user tick (interrupt 1Ch), so the tune still plays on,
// unheard, as the kit would on a PC without the card.
std::unique_ptr<Card> MakeAbsentCard();

}  // namespace adlib
