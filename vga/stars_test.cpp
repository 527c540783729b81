#include "vga/stars.h"

#include "vga/test_support.h"

namespace {

class StarsTest : public vga_test::Mode13Test {
 protected:
  void SetUp() override {
    Mode13Test::SetUp();
    vga::ResetStars();
  }
  // One star at (x, y) with the given speed, mode and colour.
  void OneStar(int16_t x, int16_t y, int16_t speed, int16_t mode, uint16_t colour = 9) {
    vga::stars.starCount = 1;
    vga::stars.starMode = mode;
    vga::stars.starX[1] = x;
    vga::stars.starY[1] = y;
    vga::stars.starSpeed[1] = speed;
    vga::stars.starColor[1] = colour;
    vga::stars.starDrawn[1] = false;
  }
};

TEST_F(StarsTest, IntroFieldHasThreeLayersAndColoursZeroTo58) {
  vga::InitStars(3, 300, 2, 1, 60);
  EXPECT_EQ(vga::stars.starCount, 300);
  int perSpeed[4] = {0, 0, 0, 0};
  bool sawZero = false, sawTop = false;
  for (int j = 1; j <= 300; ++j) {
    ++perSpeed[vga::stars.starSpeed[j]];
    EXPECT_LE(vga::stars.starColor[j], 58);
    sawZero |= vga::stars.starColor[j] == 0;
    sawTop |= vga::stars.starColor[j] == 58;
    EXPECT_LT(vga::stars.starX[j], 320);
    EXPECT_LT(vga::stars.starY[j], 200);
  }
  EXPECT_EQ(vga::stars.starSpeed[100], 3);
  EXPECT_EQ(vga::stars.starSpeed[101], 2);
  EXPECT_EQ(vga::stars.starSpeed[150], 2);
  EXPECT_EQ(vga::stars.starSpeed[151], 1);
  EXPECT_EQ(perSpeed[3], 100);
  EXPECT_EQ(perSpeed[2], 50);
  EXPECT_EQ(perSpeed[1], 150);
  EXPECT_TRUE(sawZero);
  EXPECT_TRUE(sawTop);
}

TEST_F(StarsTest, CountIsCappedAndZeroLayersStayStill) {
  vga::InitStars(2, 900, 2, 1, 60);
  EXPECT_EQ(vga::stars.starCount, 500);
  vga::InitStars(0, 10, 2, 1, 60);
  const int16_t x = vga::stars.starX[4];
  vga::StepStars(0, 0, 319, 199);
  EXPECT_EQ(vga::stars.starSpeed[4], 0);
  EXPECT_EQ(vga::stars.starX[4], x);
  vga::SetVideoMode(0x13);
  vga::InitStars(3, 0, 2, 1, 60);
  vga::StepStars(0, 0, 319, 199);  // no stars, nothing drawn
  for (int i = 0; i < vga::kImageBytes; ++i) ASSERT_EQ(vga::Screen()[i], 0);
}

TEST_F(StarsTest, RightwardStarWrapsToColumnZeroAndShowsAtOnce) {
  OneStar(318, 50, 2, 2);
  vga::StepStars(0, 0, 319, 199);
  EXPECT_EQ(vga::stars.starX[1], 0);
  EXPECT_TRUE(vga::stars.starDrawn[1]);
  EXPECT_EQ(vga::GetScreenPixel(0, static_cast<uint16_t>(vga::stars.starY[1])), 9);
}

TEST_F(StarsTest, LeftwardStarWaitsOutsideTheWindowForOneStep) {
  OneStar(2, 50, 2, 1);
  vga::StepStars(0, 0, 319, 199);
  EXPECT_EQ(vga::stars.starX[1], 320);
  EXPECT_FALSE(vga::stars.starDrawn[1]);
  vga::StepStars(0, 0, 319, 199);
  EXPECT_EQ(vga::stars.starX[1], 318);
  EXPECT_TRUE(vga::stars.starDrawn[1]);
}

TEST_F(StarsTest, UpwardAndDownLeftModesWrap) {
  OneStar(40, 1, 3, 3);
  vga::StepStars(0, 0, 319, 199);
  EXPECT_EQ(vga::stars.starY[1], 200);
  EXPECT_FALSE(vga::stars.starDrawn[1]);
  OneStar(1, 10, 2, 4);
  vga::StepStars(0, 0, 319, 199);
  EXPECT_EQ(vga::stars.starX[1], 320);  // x <= 0 wraps to the right edge
  EXPECT_EQ(vga::stars.starY[1], 12);
  OneStar(100, 199, 2, 4);
  vga::StepStars(0, 0, 319, 199);
  EXPECT_EQ(vga::stars.starY[1], 0);  // off the bottom: a new column at the top
}

TEST_F(StarsTest, CoveredStarIsNeitherDrawnNorErased) {
  OneStar(100, 20, 1, 2);
  vga::PutScreenPixel(101, 20, 200);  // the logo, say
  vga::StepStars(0, 0, 319, 199);
  EXPECT_FALSE(vga::stars.starDrawn[1]);
  EXPECT_EQ(vga::GetScreenPixel(101, 20), 200);
  vga::StepStars(0, 0, 319, 199);
  EXPECT_EQ(vga::GetScreenPixel(101, 20), 200);
  EXPECT_EQ(vga::GetScreenPixel(102, 20), 9);
}

TEST_F(StarsTest, DrawnStarIsErasedUnconditionallyNextStep) {
  OneStar(100, 20, 1, 2);
  vga::StepStars(0, 0, 319, 199);
  ASSERT_EQ(vga::GetScreenPixel(101, 20), 9);
  vga::PutScreenPixel(101, 20, 77);  // the frame copy put something else there meanwhile
  vga::StepStars(0, 0, 319, 199);
  EXPECT_EQ(vga::GetScreenPixel(101, 20), 0);
}

TEST_F(StarsTest, WindowLimitsDrawing) {
  OneStar(100, 20, 1, 2);
  vga::StepStars(0, 30, 319, 199);
  EXPECT_FALSE(vga::stars.starDrawn[1]);
  EXPECT_EQ(vga::GetScreenPixel(101, 20), 0);
}

}  // namespace
