// The advert display: a screen file (the door's title picture or a board's advert) sent to
// the caller byte for byte and rendered on the local screen by the local ANSI driver.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace session {

// Key values compared after a-z are made upper case.
using KeySet = std::bitset<256>;

// The file tried first for a base name: the extension of its file-name part (from the
// first "." after the last "\" or "/") replaced by ".ANS" with ANSI, else ".ASC".
std::string ScreenFileName(std::string_view name, bool ansi);

// Shows the file for the base name (nothing at all for an empty name): the .ANS file, else
// the .ASC one, in blocks of 80 bytes, each sent to the caller unchanged and rendered
// locally. A file that ends with a SAUCE record is shown up to the 1Ah before it (all of it
// with ZARN_SAUCE=keep); the record's iCE colours flag makes the local screen show blink as
// a bright background until the next file. When neither opens, "Error: <the .ASC name> not found"
// on the local screen only. With empty key sets (as the door calls it) no key is taken: keys typed
// meanwhile stay queued. A key of stopKeys ends the display and lands in *stopKey; a key of
// pauseKeys waits for one more key. remoteOnly is false afterwards.
void ShowAnsiFile(std::string_view name, const KeySet& stopKeys, const KeySet& pauseKeys,
                  uint8_t* stopKey);

}  // namespace session
