/*
 * Checks the page texts against what drawing them relies on: 20 characters a row, which at 16
 * pixels each fill the 320-pixel width, and characters that have a cell in the sheet. A few rows
 * are also checked by their place in the list.
 */
#include "intro/pages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "intro/font.h"

namespace {

TEST(PagesTest, EveryRowIsTwentyCharactersOfTheMap) {
  for (int p = 0; p < intro::kPageCount; ++p) {
    for (const char* row : intro::kPages[p].rows) {
      if (row == nullptr) continue;
      EXPECT_EQ(std::strlen(row), 20u) << "page " << p + 1 << ": " << row;
      for (const char* c = row; *c != '\0'; ++c) {
        // The space is tested apart, because GlyphCell gives it the same -1 as an unknown
        // character.
        EXPECT_TRUE(*c == ' ' || intro::GlyphCell(*c) >= 0) << "page " << p + 1 << ": " << *c;
      }
    }
  }
}

TEST(PagesTest, FixedLinesAndBlankRows) {
  EXPECT_STREQ(intro::kPages[0].rows[0], "      Beware !      ");
  EXPECT_STREQ(intro::kPages[24].rows[1], "! Text repeats now !");
  for (int p : {11, 20, 24}) {  // pages 11, 20 and 24 show only their middle row
    EXPECT_EQ(intro::kPages[p - 1].rows[0], nullptr) << p;
    EXPECT_NE(intro::kPages[p - 1].rows[1], nullptr) << p;
    EXPECT_EQ(intro::kPages[p - 1].rows[2], nullptr) << p;
  }
  EXPECT_NE(std::strchr(intro::kPages[23].rows[1], '$'), nullptr);  // the font maker's emblem
}

}  // namespace
