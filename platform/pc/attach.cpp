#include "platform/pc/attach.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pc/posix.h"

namespace pc::attach {

// The descriptor travels as SCM_RIGHTS data, which gives the receiver its own duplicate, so the
// caller still owns fd and has to close it. A packet socket takes a message whole or not at all,
// so a slow peer never gets half of one.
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
  // There is room for four descriptors though one is expected: extras arrive open in this process,
  // and the loop below has to close them or they would stay open.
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
    // The header's own length is taken off first: with two descriptors 8 bytes remain, and 8 / 4
    // gives 2.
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
  // The path must leave a byte for the terminating zero, which the zeroed address supplies: of the
  // 108 bytes Linux has, a path may use 107.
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
    // close may overwrite errno, so the reason is kept before it.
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

// A hangup or an error also makes poll return 1, so true can mean that the next Receive gives 0 or
// -1 rather than a message.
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

void HoldTerminalSignals(bool hold) {
  static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTSTP};
  static struct sigaction saved[3];
  static bool held = false;
  // A second hold in a row would save SIG_IGN over the earlier handlers, and the release could no
  // longer bring them back, so only a change of state goes on.
  if (hold == held) return;
  held = hold;
  for (int i = 0; i < 3; ++i) {
    if (hold) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(kSignals[i], &ignore, &saved[i]);
    } else {
      sigaction(kSignals[i], &saved[i], nullptr);
    }
  }
}

namespace {

// The sysop's keys held back while the child does not read (a paste into a busy program);
// beyond it the terminal is not read until the child takes some.
constexpr size_t kMaxToChild = 65536;
// What is shown of the child's output after it has ended (a program left running in the
// background cannot keep the client here).
constexpr size_t kMaxLastOutput = 1 << 20;

ssize_t ReadSome(int fd, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

int TerminalRelay::Begin(int terminal) {
  // A relay still running is ended first; otherwise the settings saved here could be its raw ones,
  // and End would leave the terminal raw.
  End();
  if (tcgetattr(terminal, &saved_) != 0 || ioctl(terminal, TIOCGWINSZ, &size_) != 0) return -1;
  int master, child;
  if (openpty(&master, &child, nullptr, &saved_, &size_) != 0) return -1;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(child, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(terminal, TCSANOW, &raw) != 0) {
    close(master);
    close(child);
    return -1;
  }
  terminal_ = terminal;
  // master_ is set only once everything has succeeded, so after a failure Active is false and End
  // does nothing.
  master_ = master;
  stopped_ = false;
  toChild_.clear();
  return child;
}

void TerminalRelay::FollowSize() {
  winsize now{};
  if (ioctl(terminal_, TIOCGWINSZ, &now) != 0) return;
  if (now.ws_row == size_.ws_row && now.ws_col == size_.ws_col) return;
  size_ = now;
  ioctl(master_, TIOCSWINSZ, &size_);  // the child's foreground gets its SIGWINCH
}

bool TerminalRelay::FromChild() {
  char buffer[4096];
  const ssize_t n = ReadSome(master_, buffer, sizeof buffer);
  if (n > 0) return WriteAll(terminal_, buffer, static_cast<size_t>(n), WhenFull::kFail);
  return n < 0 && errno == EAGAIN;  // EIO: the last holder of the child's side closed it
}

bool TerminalRelay::FromSysop() {
  char buffer[4096];
  const ssize_t n = ReadSome(terminal_, buffer, sizeof buffer);
  if (n > 0) toChild_.append(buffer, static_cast<size_t>(n));
  return n > 0 || (n < 0 && errno == EAGAIN);
}

void TerminalRelay::ToChild() {
  const ssize_t n = write(master_, toChild_.data(), toChild_.size());
  if (n > 0) toChild_.erase(0, static_cast<size_t>(n));
}

void TerminalRelay::PassUntilReadable(int socket) {
  while (master_ >= 0) {
    // poll ignores an entry whose descriptor is -1. Once stopped_ is set only the socket is waited
    // for, so a terminal or child's side that has hung up cannot make the loop spin.
    pollfd fds[3] = {{socket, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    if (!stopped_) {
      FollowSize();  // after a SIGWINCH, which ends a poll
      fds[1] = {master_, static_cast<short>(POLLIN | (toChild_.empty() ? 0 : POLLOUT)), 0};
      // The limit is checked before a read of up to 4096 bytes, so toChild_ can reach 65535 + 4096
      // = 69631 bytes.
      if (toChild_.size() < kMaxToChild) fds[2] = {terminal_, POLLIN, 0};
    }
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The socket comes first; output the child still has in the pseudo terminal is left for End to
    // show.
    if (fds[0].revents) return;
    if (fds[2].revents && !FromSysop()) stopped_ = true;
    if ((fds[1].revents & POLLOUT) && !toChild_.empty()) ToChild();
    // Hangup and error bits go to FromChild as well, because its read is what tells remaining
    // output from the end.
    if ((fds[1].revents & ~POLLOUT) && !FromChild()) stopped_ = true;
  }
}

void TerminalRelay::End() {
  if (master_ < 0) return;
  // The child's last words, still in the pseudo terminal when it ended.
  char buffer[4096];
  ssize_t n;
  for (size_t shown = 0; !stopped_ && shown < kMaxLastOutput; shown += static_cast<size_t>(n)) {
    n = read(master_, buffer, sizeof buffer);
    if (n <= 0 || !WriteAll(terminal_, buffer, static_cast<size_t>(n), WhenFull::kFail)) break;
  }
  tcsetattr(terminal_, TCSANOW, &saved_);
  close(master_);
  master_ = -1;
  terminal_ = -1;
  toChild_.clear();
}

namespace {
constexpr size_t kHeader = 8;
}

// The copy is brought up to date while the message is built, before it is known whether it goes
// out. The caller must therefore call Invalidate after a failed send, or the missed rows stay
// stale on the client until they change again. One changed row of 80 columns makes 8 + 1 + 160 =
// 169 bytes; a moved cursor alone makes 8.
std::string ScreenCopy::Update(bool bell) {
  const int columns = VideoColumns(), rows = VideoRows();
  if (columns != columns_ || rows != rows_) {
    valid_ = false;
    columns_ = columns;
    rows_ = rows;
    cells_.assign(static_cast<size_t>(columns * rows), Cell{});
  }
  std::string changed;
  const size_t rowBytes = static_cast<size_t>(columns) * sizeof(Cell);
  for (int row = 0; row < rows; ++row) {
    const Cell* now = VideoRow(row);
    Cell* sent = &cells_[static_cast<size_t>(row * columns)];
    if (valid_ && std::memcmp(now, sent, rowBytes) == 0) continue;
    std::memcpy(sent, now, rowBytes);
    changed += static_cast<char>(row);
    for (int column = 0; column < columns; ++column) {
      changed += static_cast<char>(now[column].ch);
      changed += static_cast<char>(now[column].attr);
    }
  }
  const bool cursorSame = valid_ && CursorColumn() == cursorColumn_ && CursorRow() == cursorRow_ &&
                          CursorType() == cursorType_;
  if (changed.empty() && cursorSame && !bell) return "";
  valid_ = true;
  cursorColumn_ = CursorColumn();
  cursorRow_ = CursorRow();
  cursorType_ = CursorType();
  std::string message;
  message += kScreen;
  message += static_cast<char>(columns);
  message += static_cast<char>(rows);
  message += static_cast<char>(cursorColumn_);
  message += static_cast<char>(cursorRow_);
  message += static_cast<char>(cursorType_ & 0xFF);
  message += static_cast<char>(cursorType_ >> 8);
  message += static_cast<char>(bell ? 1 : 0);
  return message + changed;
}

// The whole message is checked before anything is drawn, so a malformed one leaves the screen as
// it was. At 80 columns a row takes 1 + 160 = 161 bytes, and what follows the 8-byte header must
// be a multiple of that; no rows at all is valid and updates just the cursor and bell.
bool ApplyScreen(std::string_view message) {
  if (message.size() < kHeader || message[0] != kScreen) return false;
  auto byte = [&message](size_t i) { return static_cast<uint8_t>(message[i]); };
  const int columns = byte(1), rows = byte(2);
  if ((columns != 40 && columns != 80) || (rows != 25 && rows != 43 && rows != 50)) return false;
  const size_t rowSize = 1 + static_cast<size_t>(columns) * 2;
  if ((message.size() - kHeader) % rowSize != 0) return false;
  for (size_t at = kHeader; at < message.size(); at += rowSize)
    if (byte(at) >= rows) return false;
  if (columns != VideoColumns() || rows != VideoRows()) SetVideoSize(columns, rows);
  for (size_t at = kHeader; at < message.size(); at += rowSize) {
    const int row = byte(at);
    for (int column = 0; column < columns; ++column)
      VideoCell(column, row) = {byte(at + 1 + 2 * static_cast<size_t>(column)),
                                byte(at + 2 + 2 * static_cast<size_t>(column))};
  }
  SetCursorPosition(byte(3), byte(4));
  // The low byte comes first, as Update wrote it: 7 and then 6 give 0x0607.
  SetCursorType(static_cast<uint16_t>(byte(5) | byte(6) << 8));
  if (byte(7)) Beep();
  return true;
}

}  // namespace pc::attach
