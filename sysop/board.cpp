#include "sysop/board.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/pc/pc.h"
#include "sysop/client.h"

namespace sysop {
namespace {

constexpr int kWidth = 78;
// The door's own style: double-line boxes, a cyan light bar, white on black text.
constexpr uint8_t kBox = 0x09, kHeading = 0x0E, kText = 0x0F, kBar = 0x30, kQuiet = 0x08,
                  kHelp = 0x07, kNews = 0x0C;
constexpr int kFirstRow = 3, kLastRow = 21;  // the node rows inside the box
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kHome = 0x4700, kEnd = 0x4F00;

// text cut or padded to width.
std::string Fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string Caller(const monitor::Node& node) {
  const attach::status::Status& s = node.status;
  if (node.state != monitor::Node::State::kWatching) return "";
  if (s.place == attach::status::Place::kWaiting || s.place == attach::status::Place::kStarting)
    return "";
  if (s.handle.empty() || s.handle == s.name) return s.name;
  if (s.name.empty()) return s.handle;
  return s.name + " (" + s.handle + ")";
}

void Put(int column, int row, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size() && column + static_cast<int>(i) < pc::VideoColumns(); ++i)
    pc::VideoCell(column + static_cast<int>(i), row) = {static_cast<uint8_t>(text[i]), attr};
}

int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

class Board {
 public:
  Board(std::string where, monitor::NodeSet& nodes) : where_(std::move(where)), nodes_(nodes) {}
  int Run();

 private:
  void Draw();
  void Choose(int delta);
  void AttachChosen();

  std::string where_;
  monitor::NodeSet& nodes_;
  int chosen_ = 0, top_ = 0;
  std::string chosenName_;  // the chosen row follows its node when rows come and go
  std::string news_;        // the last attach's outcome, on the bottom row
};

int Board::Run() {
  pc::AddWaitDescriptor(nodes_.Fd());
  for (;;) {
    nodes_.Update();
    Draw();
    while (pc::KeyAvailable()) {
      const uint16_t key = pc::PopKey();
      const uint8_t ascii = key & 0xFF;
      if (ascii == 27 || ascii == 'q' || ascii == 'Q') return 0;
      if (ascii == 13) {
        AttachChosen();
      } else if (key == kUp || key == kDown) {
        Choose(key == kUp ? -1 : 1);
      } else if (key == kHome || key == kEnd) {
        Choose(key == kHome ? -100000 : 100000);
      }
      Draw();
    }
    // The idle and since columns move on each second; the set's own moment may be sooner.
    const int timeout = nodes_.TimeoutMs();
    pc::WaitForInput(timeout >= 0 && timeout < 1000 ? timeout : 1000);
  }
}

void Board::Choose(int delta) {
  const int count = static_cast<int>(nodes_.Nodes().size());
  if (count == 0) return;
  chosen_ = std::clamp(chosen_ + delta, 0, count - 1);
  chosenName_ = nodes_.Nodes()[static_cast<size_t>(chosen_)].name;
}

void Board::AttachChosen() {
  const auto& nodes = nodes_.Nodes();
  if (nodes.empty()) return;
  const monitor::Node node = nodes[static_cast<size_t>(chosen_)];
  std::string path;
  if (!nodes_.PathOf(node.name, &path)) {
    news_ = node.name + ": gone";
    return;
  }
  // The door's screen has the terminal until the sysop comes back.
  pc::RemoveWaitDescriptor(nodes_.Fd());
  std::string outcome;
  AttachFromBoard(path, &outcome);
  pc::SetLocalTitle("");
  pc::SetVideoSize(80, 25);
  pc::AddWaitDescriptor(nodes_.Fd());
  news_ = "Node " + std::to_string(node.Number()) + ": " + outcome;
}

void Board::Draw() {
  const auto& nodes = nodes_.Nodes();
  // The chosen node keeps its row's highlight when others come and go.
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == chosenName_) chosen_ = static_cast<int>(i);
  chosen_ = std::clamp(chosen_, 0, std::max(0, static_cast<int>(nodes.size()) - 1));
  if (!nodes.empty()) chosenName_ = nodes[static_cast<size_t>(chosen_)].name;
  const int visible = kLastRow - kFirstRow + 1;
  if (chosen_ < top_) top_ = chosen_;
  if (chosen_ >= top_ + visible) top_ = chosen_ - visible + 1;

  if (pc::VideoColumns() != 80 || pc::VideoRows() != 25) pc::SetVideoSize(80, 25);
  for (int r = 0; r < 25; ++r) Put(0, r, std::string(80, ' '), 0x07);
  const std::string title = " ZARN!AD nodes: " + where_ + " ";
  Put(0, 0, "\xC9" + std::string(kWidth, '\xCD') + "\xBB", kBox);
  Put(3, 0, Fit(title, std::min<size_t>(title.size(), 74)), kHeading);
  Put(0, 1, "\xBA", kBox);
  Put(1, 1, BoardHeading(), kHeading);
  Put(79, 1, "\xBA", kBox);
  Put(0, 2, "\xC7" + std::string(kWidth, '\xC4') + "\xB6", kBox);
  const std::vector<std::string> rows = BoardRows(nodes, Now());
  for (int r = kFirstRow; r <= kLastRow; ++r) {
    Put(0, r, "\xBA", kBox);
    Put(79, r, "\xBA", kBox);
    const int i = top_ + r - kFirstRow;
    if (i >= static_cast<int>(rows.size())) continue;
    const bool quiet = nodes[static_cast<size_t>(i)].state != monitor::Node::State::kWatching;
    Put(1, r, rows[static_cast<size_t>(i)], i == chosen_ ? kBar : quiet ? kQuiet : kText);
  }
  if (nodes.empty()) Put(3, kFirstRow, "No door serves its screen here yet.", kQuiet);
  Put(0, 22, "\xC8" + std::string(kWidth, '\xCD') + "\xBC", kBox);
  Put(1, 23, " \x18\x19 choose   Enter attaches   Ctrl-] there comes back here   Esc leaves",
      kHelp);
  Put(1, 24, Fit(news_, 78), kNews);
  pc::SetCursorType(0x2000);  // hidden
}

}  // namespace

std::string BoardHeading() {
  return Fit(" Node  Caller                  Where                         Since   Idle  S",
             kWidth);
}

std::vector<std::string> BoardRows(const std::vector<monitor::Node>& nodes, int64_t now) {
  std::vector<std::string> rows;
  for (const monitor::Node& node : nodes) {
    const attach::status::Status& s = node.status;
    const bool known = node.state == monitor::Node::State::kWatching;
    const bool caller = known && s.place != attach::status::Place::kWaiting &&
                        s.place != attach::status::Place::kStarting;
    char number[8];
    std::snprintf(number, sizeof number, "%4d", node.Number());
    std::string row = " " + std::string(number) + "  " + Fit(Caller(node), 22) + "  " +
                      Fit(monitor::WhereText(node), 28) + "  ";
    row += Fit(known ? monitor::Age(now - s.since) : "", 6) + "  ";
    row += Fit(caller && s.lastKey ? monitor::Age(now - s.lastKey) : "", 4) + "  ";
    row += known && s.sysop ? "*" : " ";
    rows.push_back(Fit(row, kWidth));
  }
  return rows;
}

int RunBoard(const std::string& where) {
  monitor::Place place;
  std::string error;
  if (!monitor::ParsePlace(where, &place, &error)) {
    std::fprintf(stderr, "zarnad-sysop: %s: %s\n", where.c_str(), error.c_str());
    return kAttachFailed;
  }
  monitor::NodeSet nodes(place);
  if (!nodes.Open(&error)) {
    std::fprintf(stderr, "zarnad-sysop: %s\n", error.c_str());
    return kAttachFailed;
  }
  if (!PrepareTerminal(where)) return kAttachFailed;
  Board board(where, nodes);
  const int code = board.Run();
  LeaveBoard();
  return code;
}

}  // namespace sysop
