#include "attach/door_status.h"

#include <charconv>
#include <ctime>
#include <string>

#include "platform/pc/node_path.h"

namespace attach::status {
namespace {

int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

// The node a host names for the door in its environment (zarnad-door32 passes DOOR32.SYS's);
// 0 for none.
int NodeNumber() {
  const std::string node = pc::NodeFromEnvironment();  // up to 9 digits, or empty
  int number = 0;
  std::from_chars(node.data(), node.data() + node.size(), number);
  return number;
}

struct State {
  Status status;
  uint64_t changes = 0;
  ChangeHook hook = nullptr;
};

State& Own() {
  static State state = [] {
    State s;
    s.status.node = NodeNumber();
    s.status.since = Now();
    return s;
  }();
  return state;
}

void Changed() {
  State& state = Own();
  ++state.changes;
  if (state.hook) state.hook();
}

template <typename T>
void Change(T& field, const T& value) {
  if (field == value) return;
  field = value;
  Changed();
}

}  // namespace

const Status& Current() {
  return Own().status;
}

uint64_t Changes() {
  return Own().changes;
}

void SetNode(int node) {
  Change(Own().status.node, node);
}

void SetCaller(const std::string& name, const std::string& handle, uint32_t baud) {
  Status& s = Own().status;
  Change(s.name, name);
  Change(s.handle, handle);
  Change(s.baud, baud);
}

void SetLine(const std::string& kind) {
  Change(Own().status.line, kind);
}

void SetPlace(Place place, const std::string& board) {
  Status& s = Own().status;
  if (s.place == place && s.board == board) return;
  s.place = place;
  s.board = board;
  s.since = Now();
  Changed();
}

void CallerKey() {
  Change(Own().status.lastKey, Now());
}

void SetSysopAttached(bool attached) {
  Change(Own().status.sysop, attached);
}

void SetChangeHook(ChangeHook hook) {
  Own().hook = hook;
}

PlaceScope::PlaceScope(Place place) : place_(Current().place), board_(Current().board) {
  SetPlace(place);
}

PlaceScope::~PlaceScope() {
  SetPlace(place_, board_);
}

void ResetForTest() {
  State& state = Own();
  state.status = Status{};
  state.status.since = Now();
  state.changes = 0;
  state.hook = nullptr;
}

}  // namespace attach::status
