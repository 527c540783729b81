#include "attach/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace status = attach::status;
using status::Place;

TEST(StatusMessage, EncodedAndDecodedAlike) {
  status::Status s;
  s.node = 3;
  s.name =
      "Ann \x8E"
      "rger";  // CP437 stays as it is
  s.handle = "Annie";
  s.baud = 38400;
  s.line = "telnet:fd";
  s.place = Place::kPrompt;
  s.board = "  The Castle";
  s.since = 1767225600;
  s.lastKey = 1767225612;
  s.sysop = true;
  const std::string message = status::Encode(s);
  EXPECT_EQ(message, std::string("I\x01") +
                         "node=3\nname=Ann \x8Erger\nhandle=Annie\nbaud=38400\nline=telnet:fd\n"
                         "place=prompt\nboard=  The Castle\nsince=1767225600\n"
                         "lastkey=1767225612\nsysop=1\n");
  status::Status back;
  ASSERT_TRUE(status::Decode(message, &back));
  EXPECT_EQ(back, s);
}

TEST(StatusMessage, ControlBytesInAValueCannotMakeALine) {
  status::Status s;
  s.name = "Eve\nsysop=1\x1b[2J";
  status::Status back;
  ASSERT_TRUE(status::Decode(status::Encode(s), &back));
  EXPECT_EQ(back.name, "Eve sysop=1 [2J");
  EXPECT_FALSE(back.sysop);
}

TEST(StatusMessage, WhatIsNoStatusIsRefused) {
  const struct {
    const char* what;
    std::string message;
    bool good;
  } cases[] = {
      {"only the place", std::string("I\x01place=menu\n"), true},
      {"a field of a later version", std::string("I\x01place=chat\nmood=good\n"), true},
      {"no place", std::string("I\x01node=1\n"), false},
      {"an unknown place", std::string("I\x01place=pub\n"), false},
      {"another format", std::string("I\x02place=menu\n"), false},
      {"another kind", std::string("S\x01place=menu\n"), false},
      {"cut short", std::string("I\x01place=menu"), false},
      {"no equals sign", std::string("I\x01place=menu\nnode\n"), false},
      {"a node that is no number", std::string("I\x01place=menu\nnode=2x\n"), false},
      {"a sysop flag of 2", std::string("I\x01place=menu\nsysop=2\n"), false},
      {"empty", std::string(), false},
  };
  for (const auto& c : cases) {
    status::Status s;
    EXPECT_EQ(status::Decode(c.message, &s), c.good) << c.what;
  }
}

}  // namespace
