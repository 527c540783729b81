#include "platform/adlib/ticks.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace adlib {
namespace {

std::mutex tickLock;
std::atomic<std::thread::id> holder{};
// Ticks that came while another section held the ticks: the holder runs them as it lets go.
std::atomic<unsigned> pendingTicks{0};
std::atomic<void (*)()> pendingTick{nullptr};

void TakeLock() {
  holder.store(std::this_thread::get_id());
}

// With the lock taken by this thread.
void RunPendingTicks() {
  while (pendingTicks.load() > 0) {
    pendingTicks.fetch_sub(1);
    if (void (*tick)() = pendingTick.load()) tick();
  }
}

void GiveLock() {
  holder.store(std::thread::id{});
  tickLock.unlock();
}

}  // namespace

void HoldTicks() {
  if (TicksHeld()) return;
  tickLock.lock();
  TakeLock();
}

void ReleaseTicks() {
  if (!TicksHeld()) return;
  RunPendingTicks();
  GiveLock();
}

bool TicksHeld() {
  return holder.load() == std::this_thread::get_id();
}

void RunTick(void (*tick)()) {
  if (tick == nullptr) return;
  pendingTick.store(tick);
  pendingTicks.fetch_add(1);
  if (TicksHeld()) return;
  // The timer's thread never waits for a held section (the exit path may be joining it);
  // if the lock went free meanwhile, it runs what is pending itself.
  if (!tickLock.try_lock() && !tickLock.try_lock()) return;
  TakeLock();
  RunPendingTicks();
  GiveLock();
}

}  // namespace adlib
