#include "sysop/board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using attach::status::Place;
using monitor::Node;

constexpr int64_t kNow = 1767225600;

Node Watching(int number, Place place, const std::string& name, const std::string& handle,
              const std::string& board, int64_t since, int64_t lastKey, bool sysop) {
  Node node;
  node.name = "node" + std::to_string(number) + ".sock";
  node.fileNode = number;
  node.state = Node::State::kWatching;
  node.status.place = place;
  node.status.name = name;
  node.status.handle = handle;
  node.status.board = board;
  node.status.since = since;
  node.status.lastKey = lastKey;
  node.status.sysop = sysop;
  return node;
}

TEST(BoardRows, OneRowPerNodeInItsColumns) {
  Node silent;
  silent.name = "node7.sock";
  silent.fileNode = 7;
  silent.state = Node::State::kSilent;
  silent.problem = "no answer";
  Node older = silent;
  older.fileNode = 8;
  older.state = Node::State::kOlder;
  older.problem = "cannot tell its status";
  const std::vector<Node> nodes = {
      Watching(1, Place::kMenu, "Ann Arger", "Annie", "", kNow - 75, kNow - 3, false),
      Watching(2, Place::kAdvert, "Bob Bell", "Bob Bell", "  Nite Owl BBS", kNow - 130, kNow - 130,
               true),
      Watching(3, Place::kWaiting, "Old Name", "", "", kNow - 7200, 0, false),
      Watching(4, Place::kShell, "A caller whose name is far too long", "", "", kNow, 0, true),
      silent,
      older,
  };
  const std::vector<std::string> rows = sysop::BoardRows(nodes, kNow);
  const std::vector<std::string> expected = {
      "    1  Ann Arger (Annie)       menu                          75s     3s       ",
      "    2  Bob Bell                advert: Nite Owl BBS          2m      2m    *  ",
      "    3                          waiting for a caller          2h               ",
      "    4  A caller whose name is  sysop's shell                 0s            *  ",
      "    7                          no answer                                      ",
      "    8                          cannot tell its status                         ",
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].size(), 78u);
    EXPECT_EQ(rows[i], expected[i]);
  }
  EXPECT_EQ(sysop::BoardHeading().size(), 78u);
}

}  // namespace
