// The choice of the local screen's kind where no socket kind was handed in (a program that
// does not link attach/, as these tests).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/pc/local.h"

namespace {

TEST(LocalScreenChoice, ASocketWithoutTheSocketKindIsAsNone) {
  setenv("ZARN_LOCAL", "socket:/tmp/zarn-no-such-kind.sock", 1);
  pc::local::ResetForTest();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pc::local::Present());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("ZARN_LOCAL=socket:/tmp/zarn-no-such-kind.sock: this program serves no "
                      "socket - no local screen"),
            std::string::npos)
      << said;
  pc::local::ResetForTest();
  setenv("ZARN_LOCAL", "none", 1);
}

}  // namespace
