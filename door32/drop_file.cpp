#include "door32/drop_file.h"

#include <strings.h>

#include <utility>
#include <vector>

#include "door32/number.h"
#include "platform/pc/cp437.h"

namespace door32 {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A whole number of at most nine digits, with a minus sign when negative is allowed.
bool Number(std::string_view text, bool negative, long* value) {
  text = Trimmed(text);
  bool minus = negative && !text.empty() && text.front() == '-';
  if (minus) text.remove_prefix(1);
  if (!Digits(text, value)) return false;
  if (minus) *value = -*value;
  return true;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The lines of one file of a kind, and the message for the first one that is wrong.
class Lines {
 public:
  // names: what each line holds, for messages; the file must have the first `required`
  // of them (all by default), and the rest are read when it has them.
  Lines(std::string_view text, std::vector<const char*> names, const char* kind,
        size_t required = 0)
      : names_(std::move(names)), kind_(kind), required_(required ? required : names_.size()) {
    while (!text.empty() && text.back() == '\x1a') text.remove_suffix(1);
    while (!text.empty() && lines_.size() < names_.size()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(line);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
  }

  // False with the message when lines are missing.
  bool Complete(DropFileError* error) const {
    if (lines_.size() >= required_) return true;
    const int have = static_cast<int>(lines_.size());
    *error = {have + 1, std::string(names_[have]) + " is missing: the file has " +
                            (have == 0 ? std::string("no lines")
                                       : std::to_string(have) + " line" + (have == 1 ? "" : "s")) +
                            ", a " + kind_ + " has " + std::to_string(required_)};
    return false;
  }

  std::string_view operator[](int line) const { return lines_[line - 1]; }
  int Count() const { return static_cast<int>(lines_.size()); }

  // The message for a line that is not what it should be.
  bool Wrong(int line, const std::string& expected, DropFileError* error) const {
    *error = {line, std::string(names_[line - 1]) + " \"" +
                        pc::ShownWithoutControlBytes(lines_[line - 1]) + "\" is not " + expected};
    return false;
  }

  bool Whole(int line, bool negative, long low, long high, const char* expected, long* value,
             DropFileError* error) const {
    if (Number((*this)[line], negative, value) && *value >= low && *value <= high) return true;
    return Wrong(line, expected, error);
  }

 private:
  std::vector<std::string_view> lines_;
  std::vector<const char*> names_;
  const char* kind_;
  size_t required_;
};

constexpr long kMaxWhole = 999999999;

// "COM1:", "COM0" (a local caller), any case, the colon optional: the port number.
bool ComPort(std::string_view text, long* port) {
  text = Trimmed(text);
  if (!text.empty() && text.back() == ':') text.remove_suffix(1);
  if (text.size() < 4 || !SameText(text.substr(0, 3), "COM")) return false;
  return Number(text.substr(3), false, port) && *port <= 255;
}

// Port 0 is a local caller; any other a serial one on that port.
void TakePort(long port, DropFile* drop) {
  drop->commType = port == 0 ? 0 : 1;
  drop->commHandle = port;
}

bool ParseDoor32Sys(std::string_view text, DropFile* drop, DropFileError* error) {
  const Lines lines(
      text,
      {"comm type", "comm or socket handle", "baud rate", "BBS name", "user record number",
       "real name", "handle", "security level", "minutes left", "emulation", "node number"},
      "DOOR32.SYS");
  if (!lines.Complete(error)) return false;
  long value = 0;
  if (!lines.Whole(1, false, 0, 2, "0 (local), 1 (serial) or 2 (telnet)", &value, error))
    return false;
  drop->commType = static_cast<int>(value);
  if (!lines.Whole(2, true, -kMaxWhole, kMaxWhole, "a whole number", &drop->commHandle, error))
    return false;
  if (!lines.Whole(3, false, 0, kMaxWhole, "a whole number", &drop->baudRate, error)) return false;
  if (!lines.Whole(10, false, 0, 4, "0 (ASCII), 1 (ANSI), 2 (Avatar), 3 (RIP) or 4 (Max Graphics)",
                   &value, error))
    return false;
  drop->emulation = static_cast<int>(value);
  if (!lines.Whole(11, false, 0, kMaxWhole, "a whole number", &drop->node, error)) return false;
  drop->bbsName = std::string(lines[4]);
  drop->realName = std::string(lines[6]);
  drop->alias = std::string(lines[7]);
  return true;
}

// DOOR.SYS: the 31 lines of the old form; the newer form's line 36 is the alias.
constexpr size_t kDoorSysAliasLine = 36;

bool ParseDoorSys(std::string_view text, DropFile* drop, DropFileError* error) {
  std::vector<const char*> names = {"port",
                                    "baud rate",
                                    "parity",
                                    "node number",
                                    "DTE locked",
                                    "screen display",
                                    "printer",
                                    "page bell",
                                    "caller alarm",
                                    "full name",
                                    "location",
                                    "home phone",
                                    "work phone",
                                    "password",
                                    "security level",
                                    "total calls",
                                    "last call date",
                                    "seconds left",
                                    "minutes left",
                                    "graphics mode",
                                    "screen length",
                                    "expert mode",
                                    "conferences",
                                    "conference",
                                    "expiry date",
                                    "user record",
                                    "default protocol",
                                    "uploads",
                                    "downloads",
                                    "daily download",
                                    "daily download limit"};
  const size_t oldForm = names.size();
  for (size_t line = oldForm + 1; line < kDoorSysAliasLine; ++line) names.push_back("a line");
  names.push_back("alias");
  const Lines lines(text, names, "DOOR.SYS", oldForm);
  if (!lines.Complete(error)) return false;
  long port = 0;
  if (!ComPort(lines[1], &port))
    return lines.Wrong(1, "COM0: (local) or a COM port (COM1:)", error);
  TakePort(port, drop);
  if (!lines.Whole(2, false, 0, kMaxWhole, "a whole number", &drop->baudRate, error)) return false;
  if (!lines.Whole(4, false, 0, kMaxWhole, "a whole number", &drop->node, error)) return false;
  const std::string_view graphics = Trimmed(lines[20]);
  if (SameText(graphics, "GR")) {
    drop->emulation = 1;
  } else if (SameText(graphics, "NG") || SameText(graphics, "7E")) {
    drop->emulation = 0;
  } else {
    return lines.Wrong(20, "GR (ANSI), NG (none) or 7E (7-bit)", error);
  }
  long screen = 0;
  if (!lines.Whole(21, false, 0, kMaxWhole, "a whole number", &screen, error)) return false;
  drop->screenLines = screen > 255 ? 255 : static_cast<int>(screen);
  drop->realName = std::string(Trimmed(lines[10]));
  if (lines.Count() >= static_cast<int>(kDoorSysAliasLine))
    drop->alias = std::string(Trimmed(lines[kDoorSysAliasLine]));
  return true;
}

bool ParseDorInfo(std::string_view text, long node, DropFile* drop, DropFileError* error) {
  const Lines lines(text,
                    {"BBS name", "sysop first name", "sysop last name", "port", "baud rate",
                     "network", "first name", "last name", "location", "graphics", "security level",
                     "minutes left", "FOSSIL"},
                    "DORINFOn.DEF");
  if (!lines.Complete(error)) return false;
  long port = 0;
  if (!ComPort(lines[4], &port)) return lines.Wrong(4, "COM0 (local) or a COM port (COM1)", error);
  TakePort(port, drop);
  // "38400 BAUD,N,8,1": the number before the first space or comma.
  std::string_view baud = Trimmed(lines[5]);
  baud = baud.substr(0, baud.find_first_of(" ,"));
  if (!Number(baud, false, &drop->baudRate))
    return lines.Wrong(5, "a speed such as \"38400 BAUD,N,8,1\"", error);
  long graphics = 0;
  if (!lines.Whole(10, false, 0, 2, "0 (ASCII), 1 or 2 (ANSI)", &graphics, error)) return false;
  drop->emulation = graphics == 0 ? 0 : 1;
  const std::string_view first = Trimmed(lines[7]), last = Trimmed(lines[8]);
  drop->realName = std::string(first);
  if (!last.empty()) drop->realName += (first.empty() ? "" : " ") + std::string(last);
  drop->node = node;
  return true;
}

}  // namespace

DropFileKind KindOfDropFile(std::string_view path, long* node) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (SameText(name, "DOOR.SYS")) return DropFileKind::kDoorSys;
  constexpr std::string_view kStem = "DORINFO", kExtension = ".DEF";
  if (name.size() >= kStem.size() + kExtension.size() &&
      SameText(name.substr(0, kStem.size()), kStem) &&
      SameText(name.substr(name.size() - kExtension.size()), kExtension)) {
    const std::string_view number =
        name.substr(kStem.size(), name.size() - kStem.size() - kExtension.size());
    long n = 1;
    if (number.empty() || (Trimmed(number) == number && Number(number, false, &n))) {
      *node = n;
      return DropFileKind::kDorInfo;
    }
  }
  return DropFileKind::kDoor32Sys;
}

const char* DropFileKindName(DropFileKind kind) {
  switch (kind) {
    case DropFileKind::kDoorSys:
      return "DOOR.SYS";
    case DropFileKind::kDorInfo:
      return "DORINFOn.DEF";
    case DropFileKind::kDoor32Sys:
      break;
  }
  return "DOOR32.SYS";
}

bool ParseDropFile(DropFileKind kind, std::string_view text, long dorInfoNode, DropFile* drop,
                   DropFileError* error) {
  *drop = {};
  switch (kind) {
    case DropFileKind::kDoorSys:
      return ParseDoorSys(text, drop, error);
    case DropFileKind::kDorInfo:
      return ParseDorInfo(text, dorInfoNode, drop, error);
    case DropFileKind::kDoor32Sys:
      break;
  }
  return ParseDoor32Sys(text, drop, error);
}

}  // namespace door32
