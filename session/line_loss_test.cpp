// However the caller's line is lost, the door waiting for a key ends through the carrier-lost
// path: over a real TCP connection, with the loss at every point a line can see it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "session/input.h"
#include "session/state.h"
#include "session/test_support.h"

namespace {

using door_test::DoorFixture;
using door_test::ExitCodeOf;
using namespace std::chrono_literals;

enum class Before {
  kIdle,         // the door waits with nothing queued for the caller
  kReplyQueued,  // a telnet request came: its reply waits behind a full line
  kSending,      // the door sends more than the line's queue holds
};
enum class Loss { kEndOfFile, kReset, kHalfClose, kStall };

struct LossCase {
  const char* name;
  Before before;
  Loss loss;
};

// A connected loopback TCP pair (a reset is a TCP reset): the door's end and the caller's.
void TcpPair(int* door, int* caller) {
  sockaddr_in a;
  const int listener = door_test::BoundLoopbackSocket(&a);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(listen(listener, 1), 0);
  *caller = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(*caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  *door = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(*door, 0);
}

// Fills what the system holds of the door's output, the caller reading nothing. (A TCP
// line may take a little more later, as its window opens: a full line that stays full is
// a local socket's.)
void FillLine(int door) {
  int small = 4096;
  setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string block(4096, 'f');
  while (send(door, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
  }
}

class LineLossTest : public DoorFixture, public ::testing::WithParamInterface<LossCase> {
 protected:
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
    DoorFixture::TearDown();
  }
  int caller_ = -1;
};

TEST_P(LineLossTest, EndsTheDoor) {
  const LossCase& c = GetParam();
  int door;
  if (c.loss == Loss::kReset) {
    TcpPair(&door, &caller_);
  } else {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    door = sv[0];
    caller_ = sv[1];
  }
  setenv("ZARN_COM1", ("telnet:fd:" + std::to_string(door)).c_str(), 1);
  if (c.loss == Loss::kStall) fossil::SetStallMsForTest(200);
  session::state.comPort = 0;
  session::state.remoteActive = session::CarrierDetected(0);
  ASSERT_TRUE(session::state.remoteActive);
  if (c.before != Before::kIdle) FillLine(door);
  if (c.before == Before::kReplyQueued) send(caller_, "\xff\xfd\x18", 3, MSG_NOSIGNAL);

  // The caller goes once the door has read all it sent (it is then on its way to wait).
  std::thread caller([&] {
    if (c.loss == Loss::kStall) return;
    int unread = 1;
    while (ioctl(door, FIONREAD, &unread) == 0 && unread > 0) std::this_thread::sleep_for(1ms);
    if (c.loss == Loss::kReset) {
      linger abort{1, 0};
      setsockopt(caller_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (c.loss == Loss::kHalfClose) {
      shutdown(caller_, SHUT_WR);
    } else {
      close(caller_);
      caller_ = -1;
    }
  });
  const int code = ExitCodeOf([&] {
    if (c.before == Before::kSending)
      for (int i = 0; i < 256 * 1024; ++i) session::SendChar('s');
    session::GetKey();
  });
  caller.join();
  EXPECT_EQ(code, 5);
  EXPECT_EQ(door_test::ScreenRow(1).substr(0, 15), "\xFE Carrier lost!");
}

const LossCase kLossCases[] = {
    {"IdleEndOfFile", Before::kIdle, Loss::kEndOfFile},
    {"IdleReset", Before::kIdle, Loss::kReset},
    {"IdleHalfClose", Before::kIdle, Loss::kHalfClose},
    {"ReplyQueuedEndOfFile", Before::kReplyQueued, Loss::kEndOfFile},
    {"ReplyQueuedReset", Before::kReplyQueued, Loss::kReset},
    {"ReplyQueuedHalfClose", Before::kReplyQueued, Loss::kHalfClose},
    {"ReplyQueuedStall", Before::kReplyQueued, Loss::kStall},
    {"SendingReset", Before::kSending, Loss::kReset},
    {"SendingHalfClose", Before::kSending, Loss::kHalfClose},
    {"SendingStall", Before::kSending, Loss::kStall},
};

INSTANTIATE_TEST_SUITE_P(Losses, LineLossTest, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
