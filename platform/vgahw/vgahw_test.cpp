/*
 * Drives the emulated VGA through its public calls. The DAC and the video memory are shared by the
 * whole process, so each DAC test selects its entry through port 3C8h or 3C7h before it touches
 * the data port 3C9h. The PNG, frame-list and key tests work on their arguments alone and set no
 * mode. EncodePng's output is checked at computed byte offsets, not decoded.
 */
#include "platform/vgahw/vgahw.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class VgaHardwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before SetMode, because setting mode 13h opens the window; the 1 replaces a
    // value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    vgahw::SetMode(0x13);
  }
};

void WriteEntry(uint8_t r, uint8_t g, uint8_t b) {
  vgahw::OutPort(0x3C9, r);
  vgahw::OutPort(0x3C9, g);
  vgahw::OutPort(0x3C9, b);
}

TEST_F(VgaHardwareTest, DacWriteIndexAdvancesAfterEachEntryAndWraps) {
  vgahw::OutPort(0x3C8, 254);
  WriteEntry(1, 2, 3);
  WriteEntry(0xFF, 0x40, 0x7F);  // only the low six bits are kept
  WriteEntry(7, 8, 9);           // index 255 wraps to 0
  EXPECT_EQ(vgahw::DacEntry(254).blue, 3);
  EXPECT_EQ(vgahw::DacEntry(255).red, 63);
  EXPECT_EQ(vgahw::DacEntry(255).green, 0);
  EXPECT_EQ(vgahw::DacEntry(255).blue, 63);
  EXPECT_EQ(vgahw::DacEntry(0).red, 7);
  // Three entries from 254 on leave the index at 257, which wraps to 1 in eight bits.
  EXPECT_EQ(vgahw::InPort(0x3C8), 1);
}

TEST_F(VgaHardwareTest, DacEntryChangesOnlyWithItsThirdComponent) {
  vgahw::OutPort(0x3C8, 10);
  WriteEntry(5, 5, 5);
  vgahw::OutPort(0x3C8, 10);
  vgahw::OutPort(0x3C9, 40);
  vgahw::OutPort(0x3C9, 41);
  EXPECT_EQ(vgahw::DacEntry(10).red, 5);
  // A new write index starts the triple afresh.
  vgahw::OutPort(0x3C8, 10);
  // If 40 and 41 were still pending, the 20 would complete the entry as 40, 41, 20 and red would
  // read 40.
  WriteEntry(20, 21, 22);
  EXPECT_EQ(vgahw::DacEntry(10).red, 20);
  EXPECT_EQ(vgahw::DacEntry(10).blue, 22);
}

TEST_F(VgaHardwareTest, DacReadIndexIsIndependentOfTheWriteIndex) {
  vgahw::OutPort(0x3C8, 30);
  WriteEntry(1, 2, 3);
  WriteEntry(4, 5, 6);
  vgahw::OutPort(0x3C7, 30);
  EXPECT_EQ(vgahw::InPort(0x3C7), 3);  // reading state
  vgahw::OutPort(0x3C8, 100);          // a write index does not disturb the reading
  int got[6];
  for (int& v : got) v = vgahw::InPort(0x3C9);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[2], 3);
  EXPECT_EQ(got[3], 4);  // the read index advanced to 31
  EXPECT_EQ(got[5], 6);
}

TEST_F(VgaHardwareTest, ModeSetClearsVideoMemory) {
  vgahw::VideoMemory()[123] = 9;
  // The last byte of the segment lies past the 64000 visible ones, so clearing just the picture
  // would not pass.
  vgahw::VideoMemory()[65535] = 9;
  vgahw::SetMode(0x13);
  EXPECT_EQ(vgahw::VideoMemory()[123], 0);
  EXPECT_EQ(vgahw::VideoMemory()[65535], 0);
  EXPECT_EQ(vgahw::Mode(), 0x13);
}

uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
  // The first byte is widened because 80h or more shifted by 24 would not fit a signed int; the
  // others fit after promotion.
  return uint32_t{d[at]} << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

TEST(PngTest, IndexedImageWithPaletteAndStoredRows) {
  std::vector<uint8_t> pixels(vgahw::kVideoBytes);
  for (int i = 0; i < vgahw::kVideoBytes; ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  vgahw::Rgb palette[256];
  palette[3] = vgahw::Rgb{63, 32, 1};
  const std::vector<uint8_t> png = vgahw::EncodePng(pixels.data(), palette);
  ASSERT_GT(png.size(), 64200u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ(Be32(png, 8), 13u);  // IHDR
  EXPECT_EQ(Be32(png, 16), 320u);
  EXPECT_EQ(Be32(png, 20), 200u);
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 3);  // indexed colour
  const size_t plte = 8 + 25;
  EXPECT_EQ(Be32(png, plte), 768u);
  EXPECT_EQ(png[plte + 8 + 9], 255);  // 63 becomes 255
  // A plain shift would give 128; 32 * 4 + 32 / 16 is 130, the same scaling that takes 63 to 255.
  EXPECT_EQ(png[plte + 8 + 10], 130);
  EXPECT_EQ(png[plte + 8 + 11], 4);
  // IDAT: zlib header, one stored block, then filter byte 0 and the first row.
  const size_t idat = plte + 12 + 768;
  EXPECT_EQ(png[idat + 4], 'I');
  const size_t z = idat + 8;
  EXPECT_EQ(png[z], 0x78);
  EXPECT_EQ(png[z + 2], 1);  // final stored block
  // Stored-block lengths are little-endian, unlike PNG's own fields; 200 rows of 321 bytes make
  // 64200, within the 65535 limit of one block.
  const size_t length = png[z + 3] | png[z + 4] << 8;
  EXPECT_EQ(length, 200u * 321u);
  EXPECT_EQ(png[z + 7], 0);                          // filter of row 0
  EXPECT_EQ(png[z + 8 + 1], pixels[1]);              // row 0, x = 1
  // Skips row 0's 321 bytes and row 1's filter byte; pixel 320 + 5 is 325.
  EXPECT_EQ(png[z + 7 + 321 + 1 + 5], pixels[325]);  // row 1, x = 5
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

// A malformed part matches nothing but does not spoil the rest of the list, and a step of 0
// matches nothing. 32 is in "0-700/16" as two steps from 0.
TEST(FrameListTest, NumbersRangesAndSteps) {
  struct Case {
    const char* list;
    uint64_t frame;
    bool expected;
  } cases[] = {
      {"10", 10, true},        {"10", 11, false},       {"1,5,9", 5, true},
      {"100-200", 150, true},  {"100-200", 201, false}, {"0-700/16", 32, true},
      {"0-700/16", 33, false}, {"x,7", 7, true},        {"7x", 7, false},
      {"5-", 5, false},        {"0-9/0", 3, false},     {"", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vgahw::FrameListContains(c.list, c.frame), c.expected) << c.list << " " << c.frame;
  }
}

}  // namespace

namespace {

TEST(WindowKeysTest, PcCodesOfWindowKeys) {
  struct Case {
    int sdl;
    unsigned mod;
    uint8_t ascii, scan;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0, 27, 1},        {SDL_SCANCODE_RETURN, 0, 13, 28},
      {SDL_SCANCODE_SPACE, 0, ' ', 57},       {SDL_SCANCODE_A, 0, 'a', 30},
      {SDL_SCANCODE_A, KMOD_LSHIFT, 'A', 30}, {SDL_SCANCODE_A, KMOD_CAPS, 'A', 30},
      {SDL_SCANCODE_X, KMOD_LCTRL, 24, 45},   {SDL_SCANCODE_C, KMOD_LALT, 0, 46},
      {SDL_SCANCODE_1, KMOD_RSHIFT, '!', 2},  {SDL_SCANCODE_UP, 0, 0, 72},
      {SDL_SCANCODE_DELETE, 0, 0, 83},        {SDL_SCANCODE_F1, 0, 0, 59},
  };
  for (const Case& c : cases) {
    // No case expects EEh, so an output left unwritten shows up even where the expected ASCII is
    // 0.
    uint8_t ascii = 0xEE, scan = 0xEE;
    ASSERT_TRUE(vgahw::WindowKeyToPc(c.sdl, c.mod, ascii, scan)) << c.sdl;
    EXPECT_EQ(ascii, c.ascii) << c.sdl;
    EXPECT_EQ(scan, c.scan) << c.sdl;
  }
  uint8_t ascii, scan;
  EXPECT_FALSE(vgahw::WindowKeyToPc(SDL_SCANCODE_LSHIFT, 0, ascii, scan));
}

}  // namespace
