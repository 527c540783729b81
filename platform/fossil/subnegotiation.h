// The caller's telnet stream with every subnegotiation (IAC SB ... IAC SE) taken out,
// before libtelnet decodes the rest. The door takes part in no subnegotiation, so none is
// kept: one of any length costs no memory and never leaks into the caller's keys, none can
// switch on compression, and an empty or malformed one ends where IAC SE stands. Everything
// else (data, IAC IAC, negotiation, other commands) passes unchanged.
#pragma once

#include <cstddef>
#include <string>

namespace fossil {

class SubnegotiationFilter {
 public:
  // Appends to *out what of the bytes passes; the state carries over to the next call.
  // An IAC at the end is held back until the byte after it shows what it starts.
  void Filter(const char* bytes, size_t n, std::string* out);

 private:
  enum class State {
    kData,
    kIac,     // IAC seen (held back)
    kOption,  // IAC WILL/WONT/DO/DONT seen: the option byte follows
    kSub,     // inside a subnegotiation (from its option byte on)
    kSubIac,  // IAC inside a subnegotiation: SE ends it, IAC is a doubled 255
  };
  State state_ = State::kData;
};

}  // namespace fossil
