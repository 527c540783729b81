#include "session/advert_file.h"

#include "ansi/ansi.h"
#include "console/console.h"
#include "platform/dos/files.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"

namespace session {
namespace {

constexpr size_t kBlockSize = 80;

uint8_t Upper(uint8_t k) {
  return k >= 'a' && k <= 'z' ? static_cast<uint8_t>(k - 'a' + 'A') : k;
}

// After each block: true when a stop key ends the display.
bool CheckStopKey(const KeySet& stopKeys, const KeySet& pauseKeys, uint8_t* stopKey) {
  if (stopKeys.none() || !KeyWaiting()) return false;
  const uint8_t k = Upper(TakeKey());
  bool stop = false;
  if (stopKeys.test(k)) {
    *stopKey = k;
    stop = true;
  } else if (pauseKeys.test(k)) {
    WaitForKey();
    TakeKey();
  }
  remoteOnly = true;
  return stop;
}

// The not-found line, in the current colours unless they would hide it (the door clears to
// black on black before every display).
void ReportNotFound(const std::string& name) {
  const uint8_t attr = console::TextAttr();
  if ((attr & 0x0F) == (attr >> 4 & 0x07)) console::SetTextColor(7);
  console::WriteLine("Error: " + name + " not found");
  console::SetTextAttr(attr);
}

}  // namespace

std::string ScreenFileName(std::string_view name, bool ansi) {
  const size_t separator = name.find_last_of("\\/");
  const size_t dot = name.find('.', separator == std::string_view::npos ? 0 : separator + 1);
  return std::string(name.substr(0, dot)) + (ansi ? ".ANS" : ".ASC");
}

void ShowAnsiFile(std::string_view name, const KeySet& stopKeys, const KeySet& pauseKeys,
                  uint8_t* stopKey) {
  if (name.empty()) return;
  std::string path = ScreenFileName(name, ansiOn);
  dos::Handle handle;
  // Only read, so a read-only advert is shown like any other.
  int error = dos::Open(path, dos::Access::kRead, &handle);
  if (error && ansiOn) {
    path = ScreenFileName(name, false);
    error = dos::Open(path, dos::Access::kRead, &handle);
  }
  if (error) {
    ReportNotFound(path);
    return;
  }
  remoteOnly = true;
  char block[kBlockSize];
  for (;;) {
    size_t n = 0;
    error = dos::Read(handle, block, sizeof block, &n);
    if (error) {
      remoteOnly = false;
      dos::Close(handle);
      IoError(error, path, "disk read error in");
    }
    const std::string_view bytes(block, n);
    SendString(bytes);
    ansi::AnsiWrite(bytes);
    if (n == 0 || CheckStopKey(stopKeys, pauseKeys, stopKey)) break;
  }
  remoteOnly = false;
  error = dos::Close(handle);
  if (error) IoError(error, path, "cannot close");
}

}  // namespace session
