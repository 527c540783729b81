#include "platform/fossil/telnet_filter.h"

namespace fossil {
namespace {

constexpr char kIac = '\xff';
constexpr char kSb = '\xfa';
constexpr char kSe = '\xf0';
constexpr uint8_t kWill = 251, kWont = 252, kDont = 254;

}  // namespace

void TelnetFilter::Filter(const char* bytes, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    const auto byte = static_cast<uint8_t>(c);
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
        } else if (byte >= kWill && byte <= kDont) {
          request_ = byte;
          state_ = State::kOption;
        } else {
          out->push_back(kIac);
          out->push_back(c);
          state_ = State::kData;
        }
        break;
      case State::kOption: {
        uint8_t& last = request_ <= kWont ? lastOwn_[byte] : lastAsked_[byte];
        if (last != request_) {
          last = request_;
          out->push_back(kIac);
          out->push_back(static_cast<char>(request_));
          out->push_back(c);
        }
        state_ = State::kData;
        break;
      }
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
