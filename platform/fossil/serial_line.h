// A serial device as the caller's line: a DescriptorLine whose carrier is the DCD modem
// line, looked at now and then (it wakes no wait), and whose hang-up drops DTR.
#pragma once

#include <sys/ioctl.h>

#include "platform/fossil/descriptor_line.h"

namespace fossil {

class SerialLine : public DescriptorLine {
 public:
  using DescriptorLine::DescriptorLine;

 protected:
  bool Carrier() override {
    int bits = 0;
    if (ioctl(inFd(), TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CAR) != 0;
  }
  // DCD is no descriptor event: the waits look at it now and then.
  int CarrierPollMs() override { return 250; }
  void DropDtr() override {
    int bits = TIOCM_DTR;
    ioctl(inFd(), TIOCMBIC, &bits);
  }
};

}  // namespace fossil
