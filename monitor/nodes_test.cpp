#include "monitor/nodes.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "attach/protocol.h"

namespace {

using monitor::Node;

TEST(NodePlace, DirectoryOrPattern) {
  const struct {
    const char* text;
    bool good;
    const char* dir;
    const char* pattern;
  } cases[] = {
      {"/tmp", true, "/tmp", ""},         {"/tmp/node%N.sock", true, "/tmp", "node%N.sock"},
      {"/node%N", true, "/", "node%N"},   {"/tmp/%N/node.sock", false, "", ""},
      {"/tmp/n%N-%N", false, "", ""},     {"/no/such/dir", false, "", ""},
      {"/no/such/node%N", false, "", ""}, {"/etc/passwd", false, "", ""},
  };
  for (const auto& c : cases) {
    monitor::Place place;
    std::string error;
    EXPECT_EQ(monitor::ParsePlace(c.text, &place, &error), c.good) << c.text;
    if (!c.good) {
      EXPECT_NE(error, "") << c.text;
      continue;
    }
    EXPECT_EQ(place.dir, c.dir);
    EXPECT_EQ(place.pattern, c.pattern);
  }
}

// Only a plain name in the directory that fits the pattern is ever looked up: nothing a
// client sends can lead outside the directory.
TEST(NodePlace, TheNameRule) {
  const monitor::Place any{"/run/zarn", ""}, pattern{"/run/zarn", "node%N.sock"};
  const struct {
    const monitor::Place* place;
    std::string name;
    bool acceptable;
    int node;
  } cases[] = {
      {&any, "node2.sock", true, 2},
      {&any, "zarn-node12", true, 12},
      {&any, "sysop.sock", true, 0},
      {&any, "..", false, 0},
      {&any, ".", false, 0},
      {&any, "", false, 0},
      {&any, "../node2.sock", false, 2},
      {&any, "/etc/node2.sock", false, 2},
      {&any, "a/b", false, 0},
      {&any, std::string("node2\0.sock", 11), false, 0},
      {&any, "node\n2", false, 2},
      {&any, std::string(256, 'x'), false, 0},
      {&pattern, "node7.sock", true, 7},
      {&pattern, "node.sock", false, -1},
      {&pattern, "node7x.sock", false, -1},
      {&pattern, "node7.sock.old", false, -1},
      {&pattern, "other7.sock", false, -1},
      {&pattern, "node1234567.sock", false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor::AcceptableName(*c.place, c.name), c.acceptable) << c.name;
    if (c.acceptable || c.node > 0) {
      EXPECT_EQ(monitor::NodeOfName(*c.place, c.name), c.node) << c.name;
    }
  }
}

TEST(NodeAge, ShortAndGrowing) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{-5, "0s"},    {0, "0s"},    {99, "99s"},        {100, "1m"},
               {5999, "99m"}, {6000, "1h"}, {47 * 3600, "47h"}, {48 * 3600, "2d"}};
  for (const auto& c : cases) EXPECT_EQ(monitor::Age(c.seconds), c.text) << c.seconds;
}

// A stand-in door at a path: greets each client as the given first message says and, when
// asked to be watched, answers with a status.
class FakeDoor {
 public:
  FakeDoor(const std::string& path, std::string greeting) : greeting_(std::move(greeting)) {
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listen(listener_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeDoor() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    if (client_ >= 0) close(client_);
  }

 private:
  void Serve() {
    client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0 || greeting_.empty()) return;  // silent
    attach::Send(client_, greeting_);
    pollfd p{client_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    std::string message;
    int fd;
    if (attach::Receive(client_, &message, &fd) <= 0 || message != "Q") return;
    attach::status::Status s;
    s.node = 4;
    s.name = "Ann Arger";
    s.place = attach::status::Place::kMenu;
    attach::Send(client_, attach::status::Encode(s));
  }

  std::string greeting_;
  int listener_ = -1, client_ = -1;
  std::thread thread_;
};

TEST(NodeSet, EachDoorAsItAnswers) {
  char dir[] = "/tmp/zarn-nodes-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  std::ofstream(d + "/node9.sock") << "not a socket";                               // passed over
  ASSERT_EQ(symlink((d + "/node1.sock").c_str(), (d + "/node5.sock").c_str()), 0);  // too
  monitor::NodeSet nodes({d, ""});
  std::string error;
  ASSERT_TRUE(nodes.Open(&error)) << error;
  EXPECT_TRUE(nodes.Nodes().empty());
  {
    FakeDoor current(d + "/node1.sock", std::string("H\x02", 2));
    FakeDoor older(d + "/node2.sock", std::string("W\x01", 2));
    FakeDoor silent(d + "/node3.sock", "");
    // Rows by node number: the door's own number (4) over its name's (1).
    auto settled = [&nodes] {
      const auto& n = nodes.Nodes();
      return n.size() == 3 && n[0].state == Node::State::kOlder &&
             n[1].state == Node::State::kSilent && n[2].state == Node::State::kWatching;
    };
    // Until every row is settled: the silent one after its moment.
    for (int turn = 0; turn < 200 && !settled(); ++turn) {
      pollfd p{nodes.Fd(), POLLIN, 0};
      poll(&p, 1, nodes.TimeoutMs() < 0 ? 100 : nodes.TimeoutMs());
      nodes.Update();
    }
    ASSERT_TRUE(settled());
    const auto& n = nodes.Nodes();
    EXPECT_EQ(n[0].name, "node2.sock");
    EXPECT_EQ(monitor::WhereText(n[0]), "cannot tell its status");
    EXPECT_EQ(n[1].name, "node3.sock");
    EXPECT_EQ(monitor::WhereText(n[1]), "no answer");
    EXPECT_EQ(n[2].name, "node1.sock");
    EXPECT_EQ(n[2].Number(), 4);
    EXPECT_EQ(n[2].status.name, "Ann Arger");
    EXPECT_EQ(monitor::WhereText(n[2]), "menu");
    EXPECT_EQ(nodes.TimeoutMs(), -1);  // nothing pending: no wake-up
    std::string path;
    EXPECT_TRUE(nodes.PathOf("node1.sock", &path));
    EXPECT_EQ(path, d + "/node1.sock");
    EXPECT_FALSE(nodes.PathOf("node9.sock", &path));
    EXPECT_FALSE(nodes.PathOf("node5.sock", &path));
    EXPECT_FALSE(nodes.PathOf("../node1.sock", &path));
  }
  // The sockets go: so do their rows.
  for (const char* name : {"/node1.sock", "/node2.sock", "/node3.sock"}) unlink((d + name).c_str());
  for (int turn = 0; turn < 100 && !nodes.Nodes().empty(); ++turn) {
    pollfd p{nodes.Fd(), POLLIN, 0};
    poll(&p, 1, 100);
    nodes.Update();
  }
  EXPECT_TRUE(nodes.Nodes().empty());
  std::system(("rm -rf " + d).c_str());
}

}  // namespace
