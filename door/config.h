// The door's configuration file ZARN!AD.CFG in the program directory: KEY = value lines for
// the list position, bar length and colours, and up to twenty BBS lines naming the boards
// and their adverts. A missing file is announced locally and recreated from built-in text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

struct AdvertEntry {
  std::string displayName;  // up to 40 characters, leading spaces kept
  std::string advertPath;   // up to 40 characters, without extension
};

constexpr int kMaxEntries = 20;

struct DoorConfig {
  uint8_t boxX = 60;
  uint8_t boxY = 1;
  uint8_t barLength = 21;
  uint8_t foreground = 15;
  uint8_t background = 0;
  uint8_t lightbar = 3;
  std::array<AdvertEntry, kMaxEntries> entries;  // entry i (1-based) is entries[i - 1]
  uint8_t entryCount = 0;
};

// The configuration read (doorConfig) is in state.h.

// The value of the first non-comment line from startLine on (1-based; only the first 99
// lines of the file, each cut to 100 characters) that contains key, letters compared
// without case: the text after the line's last "=", without the spaces right after it.
// "IOFAILURE" when the file cannot be opened (something other than a regular file in its
// place cannot). *foundLine: the line used, 0 when none.
std::string GetConfigValue(std::string_view key, std::string_view fileName, uint8_t startLine,
                           uint8_t* foundLine);
// Fills doorConfig; recreates a missing file; ends the program when it cannot be created.
void LoadConfig();
// Shows the local notice and writes the default file (ends the program on failure).
void CreateDefaultConfig();

// Display name and advert path of a BBS value: [text] <254> name @ path.
std::string ExtractName(std::string_view value);
std::string ExtractPath(std::string_view value);
// Reads a number as the configuration does: spaces, sign, decimal digits or "$" and hex
// digits, nothing after. false when the value is not a number.
bool ParseNumber(std::string_view value, int32_t* number);

// The 30 lines of the default file (code page 437).
extern const std::array<std::string_view, 30> kDefaultConfigText;
// Name of the file in the program directory.
std::string ConfigFileName();

}  // namespace door
