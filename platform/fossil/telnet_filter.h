// The caller's telnet stream before libtelnet decodes it, with what the door takes no part
// in taken out:
// - every subnegotiation (IAC SB ... IAC SE). None is kept: one of any length costs no
//   memory and never leaks into the caller's keys, none can switch on compression, and an
//   empty or malformed one ends where IAC SE stands.
// - an option request (WILL, WONT, DO, DONT) that repeats the caller's last request for the
//   same option. It asks for the state already asked for, so it changes nothing and gets no
//   answer (the loop-free rule of telnet option negotiation): a caller who repeats requests
//   without pause costs one reply per option and change of state, however many come.
// Everything else (data, IAC IAC, other commands) passes unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fossil {

class TelnetFilter {
 public:
  // Appends to *out what of the bytes passes; the state carries over to the next call.
  // An IAC, or IAC and a request, at the end is held back until the next byte shows what it
  // is.
  void Filter(const char* bytes, size_t n, std::string* out);

 private:
  enum class State {
    kData,
    kIac,     // IAC seen (held back)
    kOption,  // IAC WILL/WONT/DO/DONT seen (held back): the option byte follows
    kSub,     // inside a subnegotiation (from its option byte on)
    kSubIac,  // IAC inside a subnegotiation: SE ends it, IAC is a doubled 255
  };
  State state_ = State::kData;
  uint8_t request_ = 0;  // in kOption: WILL, WONT, DO or DONT
  // The caller's last request for each option, as WILL/WONT (what the caller does) and
  // DO/DONT (what the caller asks of the door); 0 before the first.
  std::array<uint8_t, 256> lastOwn_{};
  std::array<uint8_t, 256> lastAsked_{};
};

}  // namespace fossil
