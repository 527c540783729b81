#include "web/options.h"

#include <arpa/inet.h>

#include <charconv>

namespace web {

bool ParseListen(std::string_view text, std::string* address, uint16_t* port, std::string* error) {
  std::string_view host = "127.0.0.1", digits = text;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find("]:");
    if (close == std::string_view::npos) {
      *error = "an IPv6 address is written [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    digits = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    digits = text.substr(colon + 1);
  }
  unsigned value = 0;
  const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (failed != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535) {
    *error = "the port must be a number from 1 to 65535";
    return false;
  }
  const std::string h(host);
  unsigned char buffer[16];
  if (inet_pton(AF_INET, h.c_str(), buffer) != 1 && inet_pton(AF_INET6, h.c_str(), buffer) != 1) {
    *error = "the address must be numeric (127.0.0.1, ::1, 0.0.0.0)";
    return false;
  }
  *address = h;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--listen" || a == "--token-file") {
      if (i + 1 == args.size()) {
        *error = a + " needs a value";
        return false;
      }
      const std::string& value = args[++i];
      if (a == "--token-file") {
        options->tokenFile = value;
      } else if (!ParseListen(value, &options->address, &options->port, error)) {
        *error = "--listen " + value + ": " + *error;
        return false;
      }
    } else if (!a.empty() && a[0] == '-') {
      *error = "unknown option " + a;
      return false;
    } else if (!options->where.empty()) {
      *error = "one directory only";
      return false;
    } else {
      options->where = a;
    }
  }
  if (options->where.empty()) {
    *error = "the directory of the doors' sockets is missing";
    return false;
  }
  return true;
}

bool IsLoopback(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace web
