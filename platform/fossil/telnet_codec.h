// The telnet side of a line: libtelnet behind a TelnetFilter, answering option requests from
// the door's table (it will echo, suppress go-ahead and send binary, and wants the caller to
// send binary; everything else is refused). What the caller typed goes to the data sink;
// everything for the wire (the door's bytes framed, IAC doubled, and every reply) goes to
// the send sink, in order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/fossil/telnet_filter.h"

struct telnet_t;
union telnet_event_t;

namespace fossil {

class TelnetCodec {
 public:
  using Sink = std::function<void(const char* bytes, size_t n)>;

  // Null when libtelnet cannot start one (the line then goes without telnet).
  static std::unique_ptr<TelnetCodec> Open(Sink data, Sink send);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Offers character mode to a caller who dialled in, never waiting for the answer: a
  // client that stays silent is served all the same.
  void OfferCharacterMode();
  // Decodes bytes read from the line. False once the stream has broken (for good): the
  // line is then lost.
  bool Decode(const char* bytes, size_t n);
  // Frames the door's bytes for the wire.
  void Encode(const char* bytes, size_t n);

 private:
  TelnetCodec(Sink data, Sink send) : data_(std::move(data)), send_(std::move(send)) {}
  static void Event(telnet_t* telnet, telnet_event_t* event, void* self);

  Sink data_;
  Sink send_;
  telnet_t* telnet_ = nullptr;
  bool failed_ = false;
  TelnetFilter filter_;   // in front of libtelnet
  std::string filtered_;  // one read through filter_
};

}  // namespace fossil
