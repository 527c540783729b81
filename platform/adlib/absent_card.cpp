#include <atomic>

#include "platform/adlib/card.h"
#include "platform/adlib/ticks.h"
#include "platform/pc/timer.h"

namespace adlib {
namespace {

// The user tick calls a plain function, so the kit's tick is kept here.
std::atomic<void (*)()> userTickHandler{nullptr};

void UserTick() {
  RunTick(userTickHandler.load());
}

class AbsentCard : public Card {
 public:
  ~AbsentCard() override { StopTicks(); }
  bool Answers() const override { return false; }
  Copl* Chip() override { return nullptr; }
  void StartTicks(void (*tick)()) override {
    userTickHandler.store(tick);
    if (hooked_) return;
    // The kit ends the interrupt itself: the handler found there is not called on.
    previous_ = pc::GetInterruptVector(pc::kUserTickInterrupt);
    pc::SetInterruptVector(pc::kUserTickInterrupt, UserTick);
    hooked_ = true;
  }
  void StopTicks() override {
    if (hooked_) pc::SetInterruptVector(pc::kUserTickInterrupt, previous_);
    hooked_ = false;
    userTickHandler.store(nullptr);
  }

 private:
  pc::InterruptHandler previous_ = nullptr;
  bool hooked_ = false;
};

}  // namespace

std::unique_ptr<Card> MakeAbsentCard() {
  return std::make_unique<AbsentCard>();
}

}  // namespace adlib
