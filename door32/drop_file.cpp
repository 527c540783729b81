/*
 * Turns the text of a drop file into a DropFile, or into an error that names the first line at
 * fault. ParseDropFile first cuts the text into eleven views, then checks the numeric lines in
 * file order through Number, and copies the names last. The views point into the caller's text, so
 * that text must stay alive during the call.
 */
#include "door32/drop_file.h"

#include <vector>

#include "platform/pc/cp437.h"

namespace door32 {
namespace {

constexpr int kLines = 11;

// Indexed by line number minus one. Lines whose content is not read are named too, because a short
// file can end before any of them.
const char* const kLineNames[kLines] = {"comm type",
                                        "comm or socket handle",
                                        "baud rate",
                                        "BBS name",
                                        "user record number",
                                        "real name",
                                        "handle",
                                        "security level",
                                        "minutes left",
                                        "emulation",
                                        "node number"};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A whole number of at most nine digits, with a minus sign when negative is allowed.
bool Number(std::string_view text, bool negative, long* value) {
  // The sign comes off before the length check, so -999999999 passes while a lone minus is
  // refused. Nine digits always fit a long, even one of 32 bits. *value is written on success
  // alone.
  text = Trimmed(text);
  bool minus = negative && !text.empty() && text.front() == '-';
  if (minus) text.remove_prefix(1);
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = minus ? -v : v;
  return true;
}

}  // namespace

// On failure *error is filled, and *drop may hold the values read before the bad line, so use
// *drop only after true.
bool ParseDropFile(std::string_view text, DropFile* drop, DropFileError* error) {
  while (!text.empty() && text.back() == '\x1a') text.remove_suffix(1);
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < kLines) {
    size_t end = text.find('\n');
    // Without a further LF, find gives npos and the rest of the text becomes the last line. A lone
    // CR ends nothing.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  if (lines.size() < kLines) {
    const int missing = static_cast<int>(lines.size());
    *error = {missing + 1,
              std::string(kLineNames[missing]) + " is missing: the file has " +
                  (missing == 0 ? std::string("no lines")
                                : std::to_string(missing) + " line" + (missing == 1 ? "" : "s")) +
                  ", a DOOR32.SYS has " + std::to_string(kLines)};
    return false;
  }

  long value = 0;
  auto numberLine = [&](int line, bool negative, long low, long high, const char* expected) {
    if (Number(lines[line - 1], negative, &value) && value >= low && value <= high) return true;
    *error = {line, std::string(kLineNames[line - 1]) + " \"" +
                        pc::ShownWithoutControlBytes(lines[line - 1]) + "\" is not " + expected};
    return false;
  };
  *drop = {};
  if (!numberLine(1, false, 0, 2, "0 (local), 1 (serial) or 2 (telnet)")) return false;
  drop->commType = static_cast<int>(value);
  // These limits are what nine digits can express, so Number alone decides here.
  if (!numberLine(2, true, -999999999, 999999999, "a whole number")) return false;
  drop->commHandle = value;
  if (!numberLine(3, false, 0, 999999999, "a whole number")) return false;
  drop->baudRate = value;
  if (!numberLine(10, false, 0, 4, "0 (ASCII), 1 (ANSI), 2 (Avatar), 3 (RIP) or 4 (Max Graphics)"))
    return false;
  drop->emulation = static_cast<int>(value);
  if (!numberLine(11, false, 0, 999999999, "a whole number")) return false;
  drop->node = value;
  // Names are copied as they stand, neither trimmed nor checked, and may be empty.
  drop->bbsName = std::string(lines[3]);
  drop->realName = std::string(lines[5]);
  drop->alias = std::string(lines[6]);
  return true;
}

}  // namespace door32
