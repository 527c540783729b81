#include "platform/fossil/subnegotiation.h"

namespace fossil {
namespace {

constexpr char kIac = '\xff';
constexpr char kSb = '\xfa';
constexpr char kSe = '\xf0';
constexpr unsigned char kWill = 251, kDont = 254;  // WILL, WONT, DO, DONT

}  // namespace

void SubnegotiationFilter::Filter(const char* bytes, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::kData:
        if (c == kIac)
          state_ = State::kIac;
        else
          out->push_back(c);
        break;
      case State::kIac:
        if (c == kSb) {
          state_ = State::kSub;
          break;
        }
        out->push_back(kIac);
        out->push_back(c);
        state_ = static_cast<unsigned char>(c) >= kWill && static_cast<unsigned char>(c) <= kDont
                     ? State::kOption
                     : State::kData;
        break;
      case State::kOption:
        out->push_back(c);
        state_ = State::kData;
        break;
      case State::kSub:
        if (c == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        // Anything but SE keeps the subnegotiation going: a doubled 255, or a malformed
        // command that cannot end it.
        state_ = c == kSe ? State::kData : State::kSub;
        break;
    }
  }
}

}  // namespace fossil
