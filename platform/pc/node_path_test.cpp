#include "platform/pc/node_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NodePathTest, NodeNumberInAPath) {
  struct Case {
    std::string text, node;
    bool ok;
    std::string result;
  };
  const Case cases[] = {
      {"/run/zarn/node%N.sock", "2", true, "/run/zarn/node2.sock"},
      {"/run/zarn/%N/%N.sock", "12", true, "/run/zarn/12/12.sock"},
      {"/run/zarn/100%%-%N", "3", true, "/run/zarn/100%-3"},
      {"/run/zarn/%%N", "3", true, "/run/zarn/%N"},  // %% first: a % and then the letter
      {"/run/zarn/a%b%", "3", true, "/run/zarn/a%b%"},
      {"/run/zarn/plain.sock", "", true, "/run/zarn/plain.sock"},
      {"/run/zarn/%n.sock", "", true, "/run/zarn/%n.sock"},  // %N only, in upper case
      {"/run/zarn/node%N.sock", "", false, "/run/zarn/node%N.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    EXPECT_EQ(pc::ExpandNodeNumber(c.text, c.node, &out), c.ok);
    EXPECT_EQ(out, c.result);
  }
}

}  // namespace
