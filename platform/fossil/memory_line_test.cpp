#include <gtest/gtest.h>

#include "platform/fossil/fossil.h"

namespace {

class MemoryLineTest : public ::testing::Test {
 protected:
  void TearDown() override { fossil::ResetForTest(); }
};

TEST_F(MemoryLineTest, CarriesBytesBothWaysAndCountsCalls) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(3);
  line.incoming = "ab";
  fossil::Transmit(3, 'x');
  fossil::Transmit(3, 255);
  EXPECT_EQ(line.sent, std::string("x\xff"));
  fossil::Status s = fossil::ExchangeAndRequestStatus(3);
  EXPECT_TRUE(s.dataWaiting);
  EXPECT_TRUE(s.carrier);
  EXPECT_EQ(fossil::Receive(3), 'a');
  EXPECT_EQ(fossil::Receive(3), 'b');
  EXPECT_FALSE(fossil::ExchangeAndRequestStatus(3).dataWaiting);
  EXPECT_EQ(line.calls, 6);
}

TEST_F(MemoryLineTest, LowerDtrDropsCarrier) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(0);
  fossil::LowerDtr(0);
  EXPECT_TRUE(line.dtrLowered);
  EXPECT_FALSE(fossil::ExchangeAndRequestStatus(0).carrier);
  EXPECT_EQ(fossil::Receive(0), 0);  // nothing more will come
}

TEST_F(MemoryLineTest, OtherPortsAreUntouched) {
  fossil::MemoryLine& line = fossil::UseMemoryLine(0);
  fossil::Transmit(1, 'z');
  EXPECT_TRUE(line.sent.empty());
  EXPECT_EQ(line.calls, 0);
}

}  // namespace
