// Opening the line a setting names: its descriptors first (a listening or connecting socket,
// descriptors handed over, a device), then the kind of line that serves them.
#include "platform/fossil/line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fossil/descriptor_io.h"
#include "platform/fossil/descriptor_line.h"
#include "platform/fossil/listen_connect.h"
#include "platform/fossil/serial_line.h"

namespace fossil {
namespace {

// No line at all (see AbsentLine).
class NoLine : public Line {
 public:
  explicit NoLine(bool namesCaller) : namesCaller_(namesCaller) {}
  void Transmit(uint8_t) override {}
  void TransmitString(std::string_view) override {}
  uint8_t Receive() override { return 0; }
  fossil::Status Status() override { return {}; }
  void LowerDtr() override {}
  void Flush(int) override {}
  void RestoreTerminal() override {}
  bool NamesCaller() const override { return namesCaller_; }

 private:
  bool namesCaller_;
};

// The descriptors of a listen, connect, fd, stdio or device setting; false with the reason
// in *error when there are none. *serial tells a device with modem lines.
bool OpenDescriptors(const LineSetting& setting, int* inFd, int* outFd, bool* serial,
                     std::string* error, const ListenWaitHook& waiting,
                     const ListenGiveUpTest& givenUp) {
  *inFd = *outFd = -1;
  *serial = false;
  switch (setting.kind) {
    case LineSetting::Kind::kNone:
      *error = "no line";
      return false;
    case LineSetting::Kind::kListen:
      *inFd = *outFd = AcceptOne(setting, error, waiting, givenUp);
      break;
    case LineSetting::Kind::kConnect:
      *inFd = *outFd = ConnectTo(setting, error);
      break;
    case LineSetting::Kind::kFd:
    case LineSetting::Kind::kStdio:
      for (int fd : {setting.inFd, setting.outFd}) {
        if (!IsOpen(fd)) {
          *error = "descriptor " + std::to_string(fd) + " is not open";
          return false;
        }
      }
      *inFd = setting.inFd;
      *outFd = setting.outFd;
      // The line is ours now: programs the door starts must not inherit it.
      SetCloseOnExec(*inFd);
      SetCloseOnExec(*outFd);
      break;
    case LineSetting::Kind::kDevice: {
      int fd = open(setting.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        *error = Reason("cannot open " + setting.path);
        return false;
      }
      struct stat st;
      if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        *error = setting.path + " is not a device";
        close(fd);
        return false;
      }
      int bits;
      *serial = ioctl(fd, TIOCMGET, &bits) == 0;
      *inFd = *outFd = fd;
      break;
    }
  }
  return *inFd >= 0;
}

}  // namespace

std::unique_ptr<Line> OpenLine(const LineSetting& setting, std::string* error,
                               const ListenWaitHook& waiting, const ListenGiveUpTest& givenUp) {
  if (setting.kind == LineSetting::Kind::kNone) return AbsentLine();
  int inFd, outFd;
  bool serial;
  if (!OpenDescriptors(setting, &inFd, &outFd, &serial, error, waiting, givenUp)) return nullptr;
  std::unique_ptr<DescriptorLine> line;
  if (serial)
    line = std::make_unique<SerialLine>(inFd, outFd);
  else
    line = std::make_unique<DescriptorLine>(inFd, outFd);
  line->Start(setting);
  return line;
}

std::unique_ptr<Line> AbsentLine(bool namesCaller) {
  return std::make_unique<NoLine>(namesCaller);
}

}  // namespace fossil
