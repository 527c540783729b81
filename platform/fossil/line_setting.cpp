#include "platform/fossil/line_setting.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace fossil {
namespace {

bool ParseNumber(std::string_view text, long max, long* value) {
  if (text.empty() || text.size() > 10) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

// [ADDRESS:]PORT, the address numeric (IPv6 in brackets or bare), loopback when left out.
bool ParseEndpoint(std::string_view text, LineSetting* setting, std::string* error) {
  std::string_view host, portText = text;
  size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  long port = 0;
  if (!ParseNumber(portText, 65535, &port) || port == 0) {
    *error = "bad TCP port number";
    return false;
  }
  std::string address(host);
  if (address.empty() || address == "localhost") address = "127.0.0.1";
  in6_addr probe;
  if (inet_pton(AF_INET, address.c_str(), &probe) != 1 &&
      inet_pton(AF_INET6, address.c_str(), &probe) != 1) {
    *error = "not a numeric IP address: " + address;
    return false;
  }
  setting->address = address;
  setting->tcpPort = static_cast<int>(port);
  return true;
}

}  // namespace

bool ParseLineSetting(std::string_view text, LineSetting* setting, std::string* error) {
  *setting = {};
  if (text.empty()) return true;
  std::string_view rest = text;
  if (rest.starts_with("telnet:")) {
    setting->telnet = true;
    rest.remove_prefix(7);
  }
  if (rest.starts_with("listen:")) {
    setting->kind = LineSetting::Kind::kListen;
    setting->telnet = true;  // a caller on a bare TCP port always speaks telnet
    return ParseEndpoint(rest.substr(7), setting, error);
  }
  if (rest.starts_with("connect:")) {
    setting->kind = LineSetting::Kind::kConnect;
    return ParseEndpoint(rest.substr(8), setting, error);
  }
  if (rest.starts_with("fd:")) {
    // fd:N, or fd:IN,OUT for a pair of pipes.
    std::string_view fds = rest.substr(3);
    size_t comma = fds.find(',');
    long in = 0, out = 0;
    bool ok = ParseNumber(fds.substr(0, comma), 0x7fffffff, &in);
    out = in;
    if (ok && comma != std::string_view::npos)
      ok = ParseNumber(fds.substr(comma + 1), 0x7fffffff, &out);
    if (!ok) {
      *error = "bad descriptor number";
      return false;
    }
    setting->kind = LineSetting::Kind::kFd;
    setting->inFd = static_cast<int>(in);
    setting->outFd = static_cast<int>(out);
    return true;
  }
  if (rest == "stdio") {
    setting->kind = LineSetting::Kind::kStdio;
    setting->inFd = 0;
    setting->outFd = 1;
    return true;
  }
  if (rest.starts_with("/")) {
    setting->kind = LineSetting::Kind::kDevice;
    setting->path = std::string(rest);
    return true;
  }
  *error = "unknown form (listen:, connect:, fd:, stdio or a device path)";
  return false;
}

pc::CallersLine CallersLineOf(const LineSetting& setting) {
  pc::CallersLine line;
  switch (setting.kind) {
    case LineSetting::Kind::kNone:
    case LineSetting::Kind::kListen:
    case LineSetting::Kind::kConnect:
      break;
    case LineSetting::Kind::kStdio:
      line.standardStreams = true;
      [[fallthrough]];
    case LineSetting::Kind::kFd:
      line.descriptors.push_back(setting.inFd);
      if (setting.outFd != setting.inFd) line.descriptors.push_back(setting.outFd);
      break;
    case LineSetting::Kind::kDevice:
      line.device = setting.path;
      break;
  }
  return line;
}

}  // namespace fossil
