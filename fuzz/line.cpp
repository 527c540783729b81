// The caller's line on any bytes from the caller: a telnet line (or, with bit 7 of the
// input's last byte, a plain one) over a socket pair, through the Line interface alone. The
// caller's bytes come in pieces; after each the door takes what has arrived and sends it
// back, and at the end the caller hangs up. Without telnet commands (no 255) the door must
// get the bytes as sent, a CR LF or CR NUL of telnet as the CR alone.
// seeds: fuzz/seeds/line corpus/ansi
// options: -max_len=1024
// dict: fuzz/telnet.dict
#include "platform/fossil/line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fuzz/support.h"

namespace {

// What the door should receive from a caller's bytes that hold no telnet command.
std::string Decoded(std::string_view bytes, bool telnet) {
  if (!telnet) return std::string(bytes);
  std::string out;
  bool afterCr = false;
  for (char c : bytes) {
    if (afterCr && (c == '\n' || c == '\0')) {
      afterCr = false;
      continue;
    }
    afterCr = c == '\r';
    out += c;
  }
  return out;
}

// False once the door has closed its end.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EPIPE) return false;
    FUZZ_CHECK(n > 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads away what the door sent, so that the line never waits for its reader.
void Discard(int fd) {
  char buffer[65536];
  while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Pieces p = fuzz::PiecesOf(data, size);
  const bool telnet = !(p.mode & 0x80);
  int fds[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  const int caller = fds[1];

  fossil::LineSetting setting;
  std::string error;
  const std::string text = (telnet ? "telnet:fd:" : "fd:") + std::to_string(fds[0]);
  FUZZ_CHECK(fossil::ParseLineSetting(text, &setting, &error));
  std::unique_ptr<fossil::Line> line = fossil::OpenLine(setting, &error);
  FUZZ_CHECK(line);

  std::string received;
  auto takeWaiting = [&] {
    while (line->Status().dataWaiting) {
      const uint8_t ch = line->Receive();
      received += static_cast<char>(ch);
      line->Transmit(ch);
    }
    Discard(caller);
  };
  bool open = true;
  for (size_t i = 0; i < p.bytes.size() && open; i += p.size) {
    open = SendAll(caller, p.bytes.substr(i, p.size));
    takeWaiting();
  }
  shutdown(caller, SHUT_WR);  // the caller hangs up: the carrier drops once all is taken
  for (int polls = 0;; ++polls) {
    FUZZ_CHECK(polls < 100000);
    takeWaiting();
    if (!line->Status().carrier) break;
  }
  takeWaiting();  // what came before the hang-up is still there
  FUZZ_CHECK(line->Receive() == 0);
  FUZZ_CHECK(!line->Status().dataWaiting);
  line->Transmit('x');  // dropped
  line->Flush(0);
  line.reset();  // closes the door's end
  close(caller);

  // Only telnet commands can make the door give up the line before the hang-up.
  if (!telnet || p.bytes.find('\xFF') == std::string_view::npos) {
    FUZZ_CHECK(open);
    FUZZ_CHECK(received == Decoded(p.bytes, telnet));
  }
  return 0;
}
