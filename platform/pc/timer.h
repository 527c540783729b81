// The PC's timer chip and interrupt controller as far as programs see them: channel 0 fires
// interrupt 08h at 1193182/65536 Hz (about 18.2 Hz) from a timer thread; the BIOS handler
// installed there counts the ticks and calls the user tick, interrupt 1Ch. "Interrupts
// disabled" is a lock that the timer thread takes around every interrupt, so a handler never
// runs inside such a section.
#pragma once

#include <cstdint>

namespace pc {

constexpr uint8_t kTimerInterrupt = 0x08;
constexpr uint8_t kUserTickInterrupt = 0x1C;
// The timer's input clock and its standard divisor.
constexpr uint32_t kTimerInputHz = 1193182;
constexpr uint32_t kTimerDivisor = 65536;
// One tick in nanoseconds (about 54.9 ms).
constexpr uint64_t kTickNanoseconds = uint64_t{1000000000} * kTimerDivisor / kTimerInputHz;

// An interrupt handler: it runs on the timer thread with interrupts disabled. A handler that
// chains to the previous one calls it directly.
using InterruptHandler = void (*)();

// Vectors 08h and 1Ch (the only interrupts the timer raises). Reading or setting a vector is
// atomic, as the DOS calls are. Setting any vector starts the timer if it is not running.
InterruptHandler GetInterruptVector(uint8_t number);
void SetInterruptVector(uint8_t number, InterruptHandler handler);

// The BIOS tick counter (0040h:006Ch), counted by the standard 08h handler.
uint32_t BiosTickCount();

// Starts the timer thread (idempotent). The exit path stops it.
void StartTimer();

// cli / sti. They do not nest, like the flag they stand for: one EnableInterrupts ends any
// number of DisableInterrupts of the same thread.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsDisabled();  // by the calling thread

// Monotonic nanoseconds of the machine's clock: the real monotonic clock, or the virtual
// clock of the test seam below. The retrace signal runs on the same clock.
uint64_t ClockNanoseconds();
// Sleeps until ClockNanoseconds reads due (a signal does not end it early); on the virtual
// clock, advances the clock there instead.
void SleepUntil(uint64_t due);

// Test seam: a virtual clock that stands still until advanced. The timer thread does not run;
// AdvanceVirtualClock fires the ticks that fall due on the calling thread (held back while
// that thread has interrupts disabled, and fired when it enables them again).
void UseVirtualClockForTest();
void UseRealClockForTest();
bool VirtualClockInUse();
void AdvanceVirtualClock(uint64_t nanoseconds);

}  // namespace pc
