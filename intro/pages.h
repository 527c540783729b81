// The page list: 25 pages of three rows of exactly 20 characters (nullptr: the row is left
// blank), shown in order; a 26th, blank page follows each cycle.
#pragma once

namespace intro {

struct Page {
  const char* rows[3];
};

constexpr int kPageCount = 25;
extern const Page kPages[kPageCount];

}  // namespace intro
