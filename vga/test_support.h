// The fixture of the unit tests that draw in mode 13h: no window, the virtual clock (so a
// retrace wait costs no time), and mode 13h set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/pc/timer.h"
#include "vga/vga.h"

namespace vga_test {

class Mode13Test : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    pc::UseVirtualClockForTest();
    vga::SetVideoMode(0x13);
  }
};

}  // namespace vga_test
