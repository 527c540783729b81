// A line's decoded input not yet received, in a ring of fixed size: a caller who sends
// without pause costs the door no more memory than this. Push drops a byte the ring has no
// room for (its reader looks at Room first); Pop is for a queue that is not empty.
#pragma once

#include <array>
#include <cstddef>

namespace fossil {

// Decoded input kept at most; more stays in the system until the door takes some.
constexpr size_t kInputLimit = 64 * 1024;

class InputQueue {
 public:
  bool Empty() const { return size_ == 0; }
  size_t Room() const { return kInputLimit - size_; }
  void Push(char c) {  // the reader made room: a byte beyond it is dropped, never wrapped
    if (size_ == kInputLimit) return;
    bytes_[(head_ + size_) % kInputLimit] = c;
    ++size_;
  }
  char Pop() {  // only when not empty
    char c = bytes_[head_];
    head_ = (head_ + 1) % kInputLimit;
    --size_;
    return c;
  }

 private:
  std::array<char, kInputLimit> bytes_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace fossil
