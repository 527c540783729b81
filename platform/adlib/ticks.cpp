#include "platform/adlib/ticks.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace adlib {
namespace {

std::mutex tickLock;
std::atomic<std::thread::id> holder{};
// Ticks that came on the holding thread itself, for its ReleaseTicks.
thread_local void (*postponedTick)() = nullptr;
thread_local unsigned postponedTicks = 0;

}  // namespace

void HoldTicks() {
  if (TicksHeld()) return;
  tickLock.lock();
  holder.store(std::this_thread::get_id());
}

void ReleaseTicks() {
  if (!TicksHeld()) return;
  holder.store(std::thread::id{});
  tickLock.unlock();
  while (postponedTicks > 0) {
    --postponedTicks;
    RunTick(postponedTick);
  }
}

bool TicksHeld() {
  return holder.load() == std::this_thread::get_id();
}

void RunTick(void (*tick)()) {
  if (tick == nullptr) return;
  if (TicksHeld()) {
    postponedTick = tick;
    ++postponedTicks;
    return;
  }
  HoldTicks();
  tick();
  ReleaseTicks();
}

}  // namespace adlib
