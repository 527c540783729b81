#include "platform/pc/retrace.h"

#include <algorithm>
#include <vector>

#include "platform/pc/pc.h"
#include "platform/pc/timer.h"

namespace pc {
namespace {

uint64_t retracesWaited = 0;
std::vector<RetraceHook>& Hooks() {
  static std::vector<RetraceHook> hooks;
  return hooks;
}

// Start of the next period of the given length after now, on the grid from clock 0.
uint64_t NextGridPoint(uint64_t now, uint64_t period) {
  return (now / period + 1) * period;
}

}  // namespace

uint64_t FrameNumber() {
  return ClockNanoseconds() / kFrameNanoseconds;
}

bool InVerticalRetrace() {
  return ClockNanoseconds() % kFrameNanoseconds < kRetraceNanoseconds;
}

void WaitRetrace() {
  RunBeforeWaitHooks();
  SleepUntilWatching(NextGridPoint(ClockNanoseconds(), kFrameNanoseconds));
  ++retracesWaited;
  // A copy, so a hook may remove itself.
  const std::vector<RetraceHook> hooks = Hooks();
  for (RetraceHook hook : hooks) hook();
}

uint64_t RetracesWaited() {
  return retracesWaited;
}

void AddRetraceHook(RetraceHook hook) {
  auto& hooks = Hooks();
  if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void RemoveRetraceHook(RetraceHook hook) {
  auto& hooks = Hooks();
  hooks.erase(std::remove(hooks.begin(), hooks.end(), hook), hooks.end());
}

void WaitHorizontalBlanks(uint32_t count) {
  RunBeforeWaitHooks();
  if (count == 0) return;
  // Line starts stand on a grid of 1/31469 s; the count-th next one is the end of the wait.
  const uint64_t now = ClockNanoseconds();
  constexpr uint64_t kSecond = 1000000000;
  const uint64_t line = now / kSecond * kHorizontalHz + now % kSecond * kHorizontalHz / kSecond;
  const uint64_t target = line + count;
  SleepUntilWatching(target / kHorizontalHz * kSecond +
                     (target % kHorizontalHz * kSecond + kHorizontalHz - 1) / kHorizontalHz);
}

}  // namespace pc
