/*
 * Tests the pixel, palette, retrace and mode primitives against the emulated hardware, with the
 * virtual clock counting retraces instead of spending time on them.
 */
#include "vga/vga.h"

#include "platform/pc/retrace.h"
#include "platform/vgahw/vgahw.h"
#include "vga/test_support.h"

namespace {

class VgaTest : public vga_test::Mode13Test {};

TEST_F(VgaTest, GetScreenPixelClampsToTheLastColumnAndRow) {
  vga::PutScreenPixel(319, 10, 5);
  vga::PutScreenPixel(20, 199, 6);
  vga::PutScreenPixel(319, 199, 7);
  // Column 400 is read as 319 and row 250 as 199, so each read finds a pixel set above.
  EXPECT_EQ(vga::GetScreenPixel(400, 10), 5);
  EXPECT_EQ(vga::GetScreenPixel(20, 250), 6);
  EXPECT_EQ(vga::GetScreenPixel(65535, 65535), 7);
  EXPECT_EQ(vga::GetScreenPixel(319, 10), 5);
}

TEST_F(VgaTest, PixelOffsetsAreSixteenBit) {
  // 5 + (2 << 8) + (2 << 6) = 5 + 512 + 128 = 645.
  EXPECT_EQ(vga::PixelOffset(5, 2), 645);
  // Past the visible image the offset stays inside the segment.
  EXPECT_EQ(vga::PixelOffset(319, 204), static_cast<uint16_t>(319 + 320 * 204));
  vga::Segment image = vga::AllocateImage();
  ASSERT_NE(image, nullptr);
  // The offset wraps to 65215, still within the 65536 bytes allocated.
  vga::PutPixel(65535, 65535, image, 1);
  vga::FreeImage(image);
}

TEST_F(VgaTest, DacColoursRoundTripInSixBits) {
  // Only the low six bits survive: 70 becomes 6, 128 becomes 0, and 33 fits unchanged.
  vga::SetDacColor(77, 70, 33, 128);
  uint8_t r, g, b;
  vga::GetDacColor(77, r, g, b);
  EXPECT_EQ(r, 6);
  EXPECT_EQ(g, 33);
  EXPECT_EQ(b, 0);
}

TEST_F(VgaTest, FadeToBlackTakesSixtyFourRetracesAndEndsBlack) {
  vga::SetDacColor(1, 63, 10, 0);
  vga::SetDacColor(200, 63, 63, 63);
  const uint64_t before = pc::RetracesWaited();
  vga::FadeToBlack();
  EXPECT_EQ(pc::RetracesWaited() - before, 64u);
  for (int i = 0; i < 256; ++i) {
    const vgahw::Rgb c = vgahw::DacEntry(static_cast<uint8_t>(i));
    EXPECT_EQ(c.red | c.green | c.blue, 0) << i;
  }
  // An all-black palette still takes the 64 retraces and stays black.
  vga::FadeToBlack();
  // The count still runs from before the first fade, hence 64 + 64.
  EXPECT_EQ(pc::RetracesWaited() - before, 128u);
  EXPECT_EQ(vgahw::DacEntry(200).red, 0);
}

TEST_F(VgaTest, WaitFramesWaitsOneRetraceFewer) {
  const uint64_t before = pc::RetracesWaited();
  vga::WaitFrames(100);
  EXPECT_EQ(pc::RetracesWaited() - before, 99u);
}

TEST_F(VgaTest, ModeSetClearsTheScreen) {
  vga::PutScreenPixel(10, 10, 3);
  vga::SetVideoMode(0x13);
  EXPECT_EQ(vga::GetScreenPixel(10, 10), 0);
}

}  // namespace
