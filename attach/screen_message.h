// The kScreen message: the door sends the sysop's client the screen model, whole at first
// and then only the rows that changed; the client applies it to its own model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/pc.h"

namespace attach {

// The door's copy of what the client shows, for sending only what changed. A kScreen
// message is: columns, rows, cursor column and row (0-based), cursor type (low byte
// first), a bell flag (one byte each), then for every row that changed its number and its
// cells (character and attribute each).
class ScreenCopy {
 public:
  // The next update is whole (a new client, or an update that did not go).
  void Invalidate() { valid_ = false; }
  // The kScreen message that brings the client to the model; empty when nothing changed
  // and there is no bell.
  std::string Update(bool bell);

 private:
  bool valid_ = false;
  int columns_ = 0, rows_ = 0;
  int cursorColumn_ = 0, cursorRow_ = 0;
  uint16_t cursorType_ = 0;
  std::vector<pc::Cell> cells_;
};

// On the client: a kScreen message applied to its own video memory and cursor (a bell
// beeps). False when the message is malformed.
bool ApplyScreen(std::string_view message);

}  // namespace attach
