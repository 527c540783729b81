#include "web/token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace web {
namespace {

bool TokenCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_' || c == '.';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string NewToken() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

bool ReadTokenFile(const std::string& path, std::string* token, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0) {
    char buffer[512];
    ssize_t n;
    while (text.size() < 4096 && (n = read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
  } else if (S_ISREG(st.st_mode)) {
    *error = path + " may be read by others: make it readable only by its owner (chmod 600)";
  } else {
    *error = path + " is no regular file";
  }
  close(fd);
  if (!error->empty()) return false;
  text = text.substr(0, text.find_first_of("\r\n"));
  bool good = text.size() >= 16 && text.size() <= 256;
  for (const char c : text) good = good && TokenCharacter(c);
  if (!good) {
    *error = "the first line of " + path +
             " must be a token of 16 to 256 letters, digits, '-', '_' or '.'";
    return false;
  }
  *token = text;
  return true;
}

bool SameToken(std::string_view given, std::string_view token) {
  // Every byte of the longer one is looked at, so the time tells nothing of where they part.
  const size_t length = given.size() > token.size() ? given.size() : token.size();
  unsigned difference = given.size() != token.size() || token.empty();
  for (size_t i = 0; i < length; ++i) {
    const unsigned a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
    difference |= a ^ b;
  }
  return difference == 0;
}

std::string QueryValue(std::string_view target, std::string_view name) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return "";
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t equals = pair.find('=');
    if (Decoded(pair.substr(0, equals)) == name)
      return equals == std::string_view::npos ? "" : Decoded(pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return "";
}

bool Authorized(std::string_view target, std::string_view token) {
  return SameToken(QueryValue(target, "token"), token);
}

}  // namespace web
