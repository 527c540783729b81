// The kit's ticks run on a thread of their own: the sound device's (between its samples) or,
// without a card, the timer's (on the user tick). Holding the ticks is the kit's "interrupts
// disabled": while a thread holds them no tick runs, so the player, the chip and the levels
// are only ever seen between two ticks. Like cli and sti, holding does not nest: one
// ReleaseTicks ends any number of HoldTicks of the same thread. This lock is the kit's own;
// the timer's interrupt lock (platform/pc/timer.h) is another.
#pragma once

namespace adlib {

void HoldTicks();
void ReleaseTicks();
bool TicksHeld();  // by the calling thread

// Runs one tick with the ticks held. While a section holds them (on another thread, or on
// this one when a virtual clock fires inside it) the tick waits for that section's
// ReleaseTicks, as a pending interrupt waits for sti; the calling thread never blocks.
void RunTick(void (*tick)());

// Holds the ticks for a scope unless the thread holds them already (and then leaves them
// held at its end).
class TickSection {
 public:
  TickSection() : took_(!TicksHeld()) { HoldTicks(); }
  ~TickSection() {
    if (took_) ReleaseTicks();
  }
  TickSection(const TickSection&) = delete;
  TickSection& operator=(const TickSection&) = delete;

 private:
  bool took_;
};

}  // namespace adlib
