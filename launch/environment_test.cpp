/*
 * Feeds GetEnvValue made-up environment blocks for the naming and length rules, then changes the
 * real process environment to see that lookups follow it.
 */
#include "launch/environment.h"

#include <gtest/gtest.h>

#include "platform/dos/environment.h"

namespace {

struct EnvCase {
  std::vector<std::string> block;
  std::string name;
  std::string expected;
};

class GetEnvValueTest : public ::testing::TestWithParam<EnvCase> {
 protected:
  // Takes the made-up block away again, so that the process test does not read a case's entries.
  void TearDown() override { dos::ResetEnvironmentForTest(); }
};

TEST_P(GetEnvValueTest, Finds) {
  dos::SetEnvironmentForTest(GetParam().block);
  EXPECT_EQ(launch::GetEnvValue(GetParam().name), GetParam().expected);
}

// Nine characters over the limit of 31: the lookup cuts the name, so it finds the entry written
// with 31 of them.
const std::string kLongName(40, 'N');

INSTANTIATE_TEST_SUITE_P(
    Cases, GetEnvValueTest,
    ::testing::Values(EnvCase{{"RA=C:\\RA"}, "ra", "C:\\RA"},  // name upper-cased
                      EnvCase{{"ra=C:\\RA"}, "ra", ""},        // entry never is
                      EnvCase{{"ra=C:\\RA"}, "RA", ""},
                      EnvCase{{"RA="}, "RA", ""},                         // set to nothing
                      EnvCase{{"RA=first", "RA=second"}, "RA", "first"},  // first counts
                      EnvCase{{"RAX=1", "RA=2"}, "RA", "2"},              // whole name only
                      EnvCase{{"PATH=a=b"}, "path", "a=b"}, EnvCase{{"TMP= /t "}, "TMP", " /t "},
                      EnvCase{{}, "RA", ""},
                      EnvCase{{kLongName.substr(0, 31) + "=cut"}, kLongName, "cut"},
                      EnvCase{{"Q=" + std::string(300, 'v')}, "Q", std::string(255, 'v')}));

TEST(GetEnvValueProcessTest, ReadsTheProcessEnvironmentAsItStands) {
  setenv("ZARN_PROBE_RA", "one", 1);
  EXPECT_EQ(launch::GetEnvValue("zarn_probe_ra"), "one");
  // The new value must show at the next lookup, so a block kept from the first one would fail
  // here.
  setenv("ZARN_PROBE_RA", "two", 1);
  EXPECT_EQ(launch::GetEnvValue("ZARN_PROBE_RA"), "two");
  unsetenv("ZARN_PROBE_RA");
  EXPECT_EQ(launch::GetEnvValue("ZARN_PROBE_RA"), "");
}

}  // namespace
