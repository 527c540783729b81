#include "door32/handover.h"

#include <algorithm>
#include <cstdint>

#include "session/startup.h"

namespace door32 {
namespace {

// Byte offsets from the start of the record.
constexpr size_t kBaudOffset = 0;
constexpr size_t kNameOffset = 241;
constexpr size_t kAliasOffset = 507;
constexpr size_t kAttribOffset = 675;
constexpr size_t kAttrib2Offset = 676;
constexpr size_t kScreenLinesOffset = 723;
constexpr size_t kNameCapacity = 35;
constexpr uint8_t kAnsiBit = 4;
constexpr uint8_t kAvatarBit = 2;

// Low byte first: 38400 is 0x9600 and is stored as 00 96. Clamping turns 115200 into 65535 instead
// of letting it wrap.
void PutWord(std::string& record, size_t offset, long value) {
  const long clamped = std::clamp(value, 0L, 65535L);
  record[offset] = static_cast<char>(clamped & 0xff);
  record[offset + 1] = static_cast<char>(clamped >> 8);
}

// A length byte, then the characters without a terminator. Equal lengths in replace keep later
// fields from shifting.
void PutString(std::string& record, size_t offset, std::string_view text) {
  text = text.substr(0, kNameCapacity);
  record[offset] = static_cast<char>(text.size());
  record.replace(offset + 1, text.size(), text);
}

}  // namespace

std::string ExitInfoRecord(const DropFile& drop, int screenLines) {
  std::string record(session::kExitInfoRecordSize, '\0');
  PutWord(record, kBaudOffset, drop.baudRate);
  PutString(record, kNameOffset, drop.realName);
  PutString(record, kAliasOffset, drop.alias);
  // Avatar, RIP and Max Graphics terminals all speak ANSI as well.
  if (drop.emulation != 0) record[kAttribOffset] = static_cast<char>(kAnsiBit);
  if (drop.emulation == 2) record[kAttrib2Offset] = static_cast<char>(kAvatarBit);
  PutWord(record, kScreenLinesOffset, screenLines);
  return record;
}

std::string ModemRecord() {
  std::string record(session::kModemRecordSize, '\0');
  record[0] = 1;  // COM1, the port of ZARN_COM1
  return record;
}

bool ChooseLine(const DropFile& drop, const LineSettings& settings, LineChoice* choice,
                std::string* error) {
  *choice = {};
  if (!settings.com1.empty()) {
    choice->setting = settings.com1;
    return true;
  }
  const std::string prefix = settings.telnet ? "telnet:" : "";
  if (settings.socket >= 0) {
    choice->setting = prefix + "fd:" + std::to_string(settings.socket);
    choice->descriptor = static_cast<int>(settings.socket);
    return true;
  }
  if (drop.commType == 1) {
    if (settings.serial.empty() || settings.serial.front() != '/') {
      *error =
          "a serial caller needs its device: --serial DEVICE or ZARN_SERIAL (for example "
          "/dev/ttyS0)";
      return false;
    }
    choice->setting = settings.serial;
    return true;
  }
  const std::string typePrefix = drop.commType == 2 ? prefix : "";
  if (drop.commType == 2 && drop.commHandle > 0) {
    choice->setting = typePrefix + "fd:" + std::to_string(drop.commHandle);
    choice->descriptor = static_cast<int>(drop.commHandle);
  } else {
    choice->setting = typePrefix + "stdio";
    choice->descriptor = 0;
  }
  return true;
}

}  // namespace door32
