// The door's own status, the one of the program: the door's layers keep it up to date as the
// caller moves on, and the socket screen sends it to its watchers (see status.h).
#pragma once

#include <cstdint>
#include <string>

#include "attach/status.h"

namespace attach::status {

// Each change counts up Changes(), so that a sender can tell whether there is news.
const Status& Current();
uint64_t Changes();
void SetNode(int node);
void SetCaller(const std::string& name, const std::string& handle, uint32_t baud);
void SetLine(const std::string& kind);
// A new place (or board) starts its "since"; the same one again changes nothing.
void SetPlace(Place place, const std::string& board = "");
// A key from the caller; a change only when the second has moved on, so that typing costs
// watchers at most one message a second.
void CallerKey();
void SetSysopAttached(bool attached);
// Told at every change (the socket screen sends the news at once, as a door that is about
// to run a program waits in no loop of its own meanwhile).
using ChangeHook = void (*)();
void SetChangeHook(ChangeHook hook);

// For the time of a scope (the chat, the shell) the caller is elsewhere; then back where
// they were.
class PlaceScope {
 public:
  explicit PlaceScope(Place place);
  ~PlaceScope();
  PlaceScope(const PlaceScope&) = delete;
  PlaceScope& operator=(const PlaceScope&) = delete;

 private:
  Place place_;
  std::string board_;
};

// All as at start (tests).
void ResetForTest();

}  // namespace attach::status
