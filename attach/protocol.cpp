#include "attach/protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace attach {

bool Send(int socket, std::string_view message, int fd) {
  iovec part{const_cast<char*>(message.data()), message.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ssize_t n;
  do {
    n = sendmsg(socket, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(message.size());
}

int Receive(int socket, std::string* message, int* fd) {
  *fd = -1;
  message->resize(kMaxMessage);
  iovec part{message->data(), message->size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    message->clear();
    return -1;
  }
  message->resize(static_cast<size_t>(n));
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
      if (*fd < 0) {
        *fd = received;
      } else {
        close(received);  // one descriptor per message; more are nobody's
      }
    }
  }
  // A packet of a SOCK_SEQPACKET socket has no length 0 but the end of the connection.
  return n == 0 ? 0 : 1;
}

bool PeerUser(int socket, uid_t* uid) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials)
    return false;
  *uid = credentials.uid;
  return true;
}

int Connect(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *error = "the path is longer than a socket's can be";
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("cannot open a socket: ") + std::strerror(errno);
    return -1;
  }
  // A Unix-domain connect either completes or fails at once.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    close(fd);
    if (e == ENOENT || e == ECONNREFUSED)
      *error = "no door serves its screen there (" + std::string(std::strerror(e)) + ")";
    else if (e == EPROTOTYPE || e == ENOTSOCK)
      *error = "not a door's socket";
    else
      *error = std::strerror(e);
    return -1;
  }
  return fd;
}

bool WaitForMessage(int socket, int ms) {
  pollfd p{socket, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, ms);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

bool Greeted(int socket, int ms, std::string* error) {
  if (!WaitForMessage(socket, ms)) {
    *error = "the door does not answer";
    return false;
  }
  std::string message;
  int fd;
  const int got = Receive(socket, &message, &fd);
  if (fd >= 0) close(fd);
  if (got <= 0) {
    *error = "the door ended the connection";
  } else if (message[0] == kRefused) {
    *error = "refused: " + message.substr(1);
  } else if (message[0] == kWelcome && message.size() == 2 && message[1] == 1) {
    *error = "an older door (it speaks version 1 of the attach protocol)";
  } else if (message[0] != kHello || message.size() < 2) {
    *error = "not a door's socket";
  } else if (static_cast<uint8_t>(message[1]) != kVersion) {
    *error = "the door speaks another version of the attach protocol";
  } else {
    return true;
  }
  return false;
}

}  // namespace attach
