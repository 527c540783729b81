#include "platform/pc/timer.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/pc/pc.h"
#include "platform/pc/posix.h"

namespace pc {
namespace {

std::atomic<uint32_t> biosTicks{0};

void BiosUserTick() {}

std::atomic<InterruptHandler> userTickVector{BiosUserTick};

// The BIOS's own 08h handler: count the tick, then raise the user tick.
void BiosTimerHandler() {
  biosTicks.fetch_add(1, std::memory_order_relaxed);
  userTickVector.load()();
}

std::atomic<InterruptHandler> timerVector{BiosTimerHandler};

// "Interrupts disabled": held by one thread at a time (lockOwner), and it does not nest:
// a second DisableInterrupts of the owner is nothing, and its first EnableInterrupts ends
// the section. So it guards only what the timer's handlers share with the main program; a
// thread of its own (the music's audio callback) takes a lock of its own, never this one,
// or one EnableInterrupts deep inside would open the section of the code around it.
std::mutex interruptLock;
std::atomic<std::thread::id> lockOwner{};

std::atomic<bool> virtualClock{false};
uint64_t virtualNow = 0;
uint64_t nextVirtualTick = kTickNanoseconds;
uint32_t heldBackTicks = 0;

// Never destroyed: the exit hooks that stop the timer thread may run after this file's
// statics are gone (the order depends on the link), and a program may end by exit() with
// the thread still waiting (the X library ends the intro so when its display goes):
// destroying them under a waiting thread would block the exit for ever.
std::mutex& threadMutex = *new std::mutex;
std::condition_variable& threadWake = *new std::condition_variable;
std::thread* timerThread = nullptr;
bool stopRequested = false;

// Called with the interrupt lock held, as the interrupt controller would.
void RaiseTimerInterrupt() {
  timerVector.load()();
}

void FireTickOnThisThread() {
  std::lock_guard<std::mutex> guard(interruptLock);
  RaiseTimerInterrupt();
}

void TimerThreadMain() {
  using Clock = std::chrono::steady_clock;
  // Ticks stand on a fixed grid from the start, so late wake-ups never add up to drift.
  const Clock::time_point start = Clock::now();
  const auto tick = std::chrono::nanoseconds(kTickNanoseconds);
  uint64_t n = 1;
  std::unique_lock<std::mutex> lock(threadMutex);
  while (!stopRequested) {
    const Clock::time_point due = start + tick * n;
    if (threadWake.wait_until(lock, due, [] { return stopRequested; })) break;
    lock.unlock();
    {
      std::lock_guard<std::mutex> guard(interruptLock);
      RaiseTimerInterrupt();
    }
    lock.lock();
    // A wake-up later than a whole tick skips the missed ticks, as a masked IRQ would.
    const auto elapsed = Clock::now() - start;
    n = static_cast<uint64_t>(elapsed / tick) + 1;
  }
}

void StopTimer() {
  std::thread* thread = nullptr;
  {
    std::lock_guard<std::mutex> guard(threadMutex);
    stopRequested = true;
    thread = timerThread;
    timerThread = nullptr;
  }
  threadWake.notify_all();
  // A thread that ends with interrupts disabled must not leave the timer waiting for it.
  EnableInterrupts();
  if (thread != nullptr && thread->joinable() && thread->get_id() != std::this_thread::get_id()) {
    thread->join();
    delete thread;
  }
}

}  // namespace

InterruptHandler GetInterruptVector(uint8_t number) {
  if (number == kTimerInterrupt) return timerVector.load();
  if (number == kUserTickInterrupt) return userTickVector.load();
  return nullptr;
}

void SetInterruptVector(uint8_t number, InterruptHandler handler) {
  if (handler == nullptr) return;
  if (number == kTimerInterrupt) {
    timerVector.store(handler);
  } else if (number == kUserTickInterrupt) {
    userTickVector.store(handler);
  } else {
    return;
  }
  StartTimer();
}

uint32_t BiosTickCount() {
  return biosTicks.load(std::memory_order_relaxed);
}

void StartTimer() {
  if (virtualClock.load()) return;
  std::lock_guard<std::mutex> guard(threadMutex);
  if (timerThread != nullptr) return;
  static bool exitHookAdded = false;
  if (!exitHookAdded) {
    exitHookAdded = true;
    AddExitHook(StopTimer);
  }
  stopRequested = false;
  timerThread = new std::thread(TimerThreadMain);
}

void DisableInterrupts() {
  if (lockOwner.load() == std::this_thread::get_id()) return;
  interruptLock.lock();
  lockOwner.store(std::this_thread::get_id());
}

void EnableInterrupts() {
  if (lockOwner.load() != std::this_thread::get_id()) return;
  lockOwner.store(std::thread::id{});
  interruptLock.unlock();
  // A tick that fell due meanwhile is taken now, as a pending IRQ is at sti.
  while (virtualClock.load() && heldBackTicks > 0) {
    --heldBackTicks;
    FireTickOnThisThread();
  }
}

bool InterruptsDisabled() {
  return lockOwner.load() == std::this_thread::get_id();
}

uint64_t ClockNanoseconds() {
  return virtualClock.load() ? virtualNow : MonotonicNs();
}

void SleepUntil(uint64_t due) {
  const uint64_t now = ClockNanoseconds();
  if (due <= now) return;
  if (VirtualClockInUse()) {
    AdvanceVirtualClock(due - now);
    return;
  }
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(due / 1000000000);
  ts.tv_nsec = static_cast<long>(due % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void UseVirtualClockForTest() {
  if (virtualClock.load()) return;
  bool running;
  {
    std::lock_guard<std::mutex> guard(threadMutex);
    running = timerThread != nullptr;
  }
  if (running) StopTimer();
  virtualClock.store(true);
}

void UseRealClockForTest() {
  virtualClock.store(false);
  heldBackTicks = 0;
}

bool VirtualClockInUse() {
  return virtualClock.load();
}

void AdvanceVirtualClock(uint64_t nanoseconds) {
  if (!virtualClock.load()) return;
  virtualNow += nanoseconds;
  while (nextVirtualTick <= virtualNow) {
    nextVirtualTick += kTickNanoseconds;
    if (InterruptsDisabled()) {
      ++heldBackTicks;
    } else {
      FireTickOnThisThread();
    }
  }
}

}  // namespace pc
