#include "platform/fossil/listen_connect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fossil/descriptor_io.h"
#include "platform/pc/pc.h"

namespace fossil {
namespace {

socklen_t MakeAddress(const LineSetting& setting, sockaddr_storage* storage) {
  *storage = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
  if (inet_pton(AF_INET, setting.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(setting.tcpPort));
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
  inet_pton(AF_INET6, setting.address.c_str(), &v6->sin6_addr);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(static_cast<uint16_t>(setting.tcpPort));
  return sizeof(sockaddr_in6);
}

std::string Endpoint(const LineSetting& setting) {
  bool v6 = setting.address.find(':') != std::string::npos;
  return (v6 ? "[" + setting.address + "]" : setting.address) + ":" +
         std::to_string(setting.tcpPort);
}

}  // namespace

int AcceptOne(const LineSetting& setting, std::string* error, const ListenWaitHook& waiting,
              const ListenGiveUpTest& givenUp) {
  sockaddr_storage address;
  socklen_t length = MakeAddress(setting, &address);
  int listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) {
    *error = Reason("cannot open a socket");
    return -1;
  }
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 1) != 0) {
    *error = Reason("cannot listen on " + Endpoint(setting));
    close(listener);
    return -1;
  }
  if (waiting) waiting(Endpoint(setting));
  pc::AddWaitDescriptor(listener);
  int fd;
  for (;;) {
    fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) break;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      *error = Reason("waiting for a caller on " + Endpoint(setting));
      break;
    }
    if (givenUp && givenUp()) {
      *error = kWaitGivenUp;
      break;
    }
    pc::WaitForInput(-1);
  }
  pc::RemoveWaitDescriptor(listener);
  close(listener);
  return fd;
}

int ConnectTo(const LineSetting& setting, std::string* error) {
  sockaddr_storage address;
  socklen_t length = MakeAddress(setting, &address);
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Reason("cannot open a socket");
    return -1;
  }
  int result = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
  if (result != 0 && errno == EINTR) {
    // The connection goes on in the background: wait for its outcome.
    pollfd p{fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    int soError = 0;
    socklen_t size = sizeof soError;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size);
    errno = soError;
    result = soError == 0 ? 0 : -1;
  }
  if (result != 0) {
    *error = Reason("cannot connect to " + Endpoint(setting));
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace fossil
