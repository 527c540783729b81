#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/pc/pc.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A wait sleeps until a registered descriptor has input; one registered with a recheck
// time (a serial port's carrier) has an endless wait return that often.
TEST(WaitTest, OnlyADescriptorThatAsksForRechecksEndsAnIdleWait) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);

  pc::AddWaitDescriptor(fds[0]);
  std::thread writer([&] {
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
  });
  auto start = Clock::now();
  pc::WaitForInput(-1);
  EXPECT_GE(Clock::now() - start, 250ms);  // woken by the byte, not before
  writer.join();
  char byte;
  ASSERT_EQ(read(fds[0], &byte, 1), 1);

  pc::AddWaitDescriptor(fds[0], 20);  // registered again: now with rechecks
  start = Clock::now();
  pc::WaitForInput(-1);
  EXPECT_LT(Clock::now() - start, 2s);

  pc::RemoveWaitDescriptor(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
