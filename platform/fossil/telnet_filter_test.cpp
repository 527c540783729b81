#include "platform/fossil/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::vector<std::string> reads;
  std::string passed;
};

class TelnetFilterTest : public ::testing::TestWithParam<Case> {};

// Requests the caller repeats are dropped; a change of state passes, and the two
// directions of an option (WILL/WONT, DO/DONT) are apart.
const Case kCases[] = {
    {"FirstRequestPasses", {"\xff\xfd\x18"}, "\xff\xfd\x18"},
    {"RepeatedRequestIsDropped", {"\xff\xfd\x18\xff\xfd\x18\xff\xfd\x18"}, "\xff\xfd\x18"},
    {"RequestsForOtherOptionsPass",
     {"\xff\xfd\x18\xff\xfd\x1f\xff\xfd\x18"},
     "\xff\xfd\x18\xff\xfd\x1f"},
    {"ChangeOfStatePasses",
     {"\xff\xfd\x01\xff\xfe\x01\xff\xfe\x01\xff\xfd\x01"},
     "\xff\xfd\x01\xff\xfe\x01\xff\xfd\x01"},
    {"DirectionsAreApart", {"\xff\xfd\x01\xff\xfb\x01\xff\xfd\x01"}, "\xff\xfd\x01\xff\xfb\x01"},
    {"RequestSplitOverReads",
     {"a\xff", "\xfd",
      "\x18"
      "b",
      "\xff\xfd",
      "\x18"
      "c"},
     "a\xff\xfd\x18"
     "bc"},
    {"DataAndOtherCommandsPass",
     {"a\xff\xff"
      "b\xff\xf1"
      "c"},
     "a\xff\xff"
     "b\xff\xf1"
     "c"},
    {"SubnegotiationIsTakenOut", {"x\xff\xfa\x18", "\x00VT100\xff"s, "\xf0y"}, "xy"},
    {"EmptySubnegotiation",
     {"\xff\xfa\xff\xf0"
      "abc"},
     "abc"},
    {"DoubledIacInsideSubnegotiation", {"\xff\xfa\x18\xff\xff\xf0\xff\xf0z"}, "z"},
};

TEST_P(TelnetFilterTest, Passes) {
  fossil::TelnetFilter filter;
  std::string out;
  for (const std::string& read : GetParam().reads) filter.Filter(read.data(), read.size(), &out);
  EXPECT_EQ(out, GetParam().passed);
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetFilterTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
