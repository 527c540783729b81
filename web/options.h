// zarnad-web's command line: [--listen [ADDRESS:]PORT] [--token-file FILE] DIR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct Options {
  std::string address = "127.0.0.1";  // loopback unless told otherwise
  uint16_t port = 8023;
  std::string tokenFile;  // empty: a new token, printed with the page's address
  std::string where;      // the directory of sockets, or a pattern with %N
};

// "8023", "127.0.0.1:8023", "[::1]:8023", "0.0.0.0:80": a numeric address (IPv6 in
// brackets) and a port of 1 to 65535. False with the reason.
bool ParseListen(std::string_view text, std::string* address, uint16_t* port, std::string* error);
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);
// The address is the machine's own (127.0.0.0/8 or ::1).
bool IsLoopback(const std::string& address);

}  // namespace web
