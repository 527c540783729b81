#include "platform/fossil/telnet_codec.h"

#include <libtelnet.h>

namespace fossil {
namespace {

const telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

std::unique_ptr<TelnetCodec> TelnetCodec::Open(Sink data, Sink send) {
  std::unique_ptr<TelnetCodec> codec(new TelnetCodec(std::move(data), std::move(send)));
  codec->telnet_ = telnet_init(kTelnetOptions, &TelnetCodec::Event, 0, codec.get());
  if (!codec->telnet_) return nullptr;
  return codec;
}

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetCodec::OfferCharacterMode() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

bool TelnetCodec::Decode(const char* bytes, size_t n) {
  filtered_.clear();
  filter_.Filter(bytes, n, &filtered_);
  telnet_recv(telnet_, filtered_.data(), filtered_.size());
  return !failed_;
}

void TelnetCodec::Encode(const char* bytes, size_t n) {
  telnet_send(telnet_, bytes, n);  // doubles 255
}

void TelnetCodec::Event(telnet_t*, telnet_event_t* event, void* self) {
  auto* codec = static_cast<TelnetCodec*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      codec->data_(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      codec->send_(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_ERROR:
      codec->failed_ = true;
      break;
    default:
      break;  // negotiation is answered by libtelnet from the option table
  }
}

}  // namespace fossil
