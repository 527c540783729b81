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

// A sleep watches the wait descriptors to its end without ending early: one that stayed
// quiet need not be polled right after it; one that had input must be.
TEST(WaitTest, ASleepTellsWhatStayedQuietJustNow) {
  int quiet[2], busy[2];
  ASSERT_EQ(pipe(quiet), 0);
  ASSERT_EQ(pipe(busy), 0);
  pc::AddWaitDescriptor(quiet[0]);
  pc::AddWaitDescriptor(busy[0]);
  std::thread writer([&] {
    std::this_thread::sleep_for(10ms);
    ASSERT_EQ(write(busy[1], "x", 1), 1);
  });
  const auto start = Clock::now();
  pc::Sleep(40);
  EXPECT_GE(Clock::now() - start, 40ms);  // the byte did not end it
  writer.join();
  EXPECT_TRUE(pc::WatchedQuietJustNow(quiet[0]));
  EXPECT_FALSE(pc::WatchedQuietJustNow(busy[0]));
  EXPECT_FALSE(pc::WatchedQuietJustNow(busy[1]));  // never watched
  std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(pc::WatchedQuietJustNow(quiet[0]));  // no longer just now

  for (int fd : {quiet[0], busy[0]}) pc::RemoveWaitDescriptor(fd);
  for (int fd : {quiet[0], quiet[1], busy[0], busy[1]}) close(fd);
}

// A descriptor taken out by a before-wait hook (a line lost while its output was flushed)
// ends the wait at once: nothing else would ever end it.
int descriptorToLose = -1;
void LoseDescriptor() {
  if (descriptorToLose >= 0) pc::RemoveWaitDescriptor(descriptorToLose);
  descriptorToLose = -1;
}

TEST(WaitTest, ADescriptorLostBeforeTheWaitEndsIt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pc::AddBeforeWaitHook(&LoseDescriptor);
  pc::AddWaitDescriptor(fds[0]);
  pc::AddWaitDescriptor(fds[0], 50);  // registered again: no loss
  descriptorToLose = fds[0];
  pc::WaitForInput(-1);  // would never return
  EXPECT_EQ(descriptorToLose, -1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
