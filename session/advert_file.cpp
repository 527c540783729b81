#include "session/advert_file.h"

#include <algorithm>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/sauce.h"
#include "ansi/vt_encoder.h"
#include "console/console.h"
#include "launch/environment.h"
#include "platform/dos/files.h"
#include "platform/fossil/fossil.h"
#include "platform/pc/pc.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/state.h"

namespace session {
namespace {

constexpr size_t kBlockSize = 80;
constexpr size_t kPieceSize = 128 * 1024;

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
  return stop;
}

// A VT caller's share of the encoder: what it writes goes to the caller only.
class CallerSink final : public ansi::VtSink {
 public:
  void Bytes(std::string_view bytes) override { SendCallerOnly(bytes); }
  void Glyph(uint8_t code) override {
    if (state.remoteActive) fossil::TransmitGlyph(state.comPort, code);
  }
};

// What of a screen file is shown: all of it, or the art before its SAUCE record.
struct Extent {
  uint64_t length = UINT64_MAX;
  bool iceColours = false;
  bool seekable = false;  // the file can be read a second time from its start
};

// ZARN_SAUCE=keep: every file is sent and drawn whole, its record too.
bool KeepSauce() {
  const std::string value = launch::GetEnvValue("ZARN_SAUCE");
  if (value.empty() || value == "keep") return !value.empty();
  if (!state.sauceSettingTold)
    pc::ReportBadSetting("ZARN_SAUCE", value.c_str(), "only keep is known",
                         "SAUCE records left out");
  state.sauceSettingTold = true;
  return false;
}

// Looks at the file's end for a record (unless keepSauce) and puts the file back at its
// start. A file that cannot be measured (a device, a pipe) is all art.
Extent ArtExtent(dos::Handle handle, bool keepSauce) {
  Extent extent;
  uint64_t size = 0, at = 0;
  if (dos::Seek(handle, 0, 2, &size) != 0) return extent;
  extent.seekable = dos::Seek(handle, 0, 0, &at) == 0;
  if (keepSauce) return extent;
  const uint64_t tailSize = std::min<uint64_t>(size, ansi::kSauceMaxTail);
  std::string tail(static_cast<size_t>(tailSize), '\0');
  size_t n = 0;
  if (dos::Seek(handle, static_cast<int64_t>(size - tailSize), 0, &at) == 0 &&
      dos::Read(handle, tail.data(), tail.size(), &n) == 0 && n == tail.size()) {
    if (const auto sauce = ansi::FindSauce(tail, size)) {
      extent.length = sauce->artLength;
      extent.iceColours = sauce->iceColours;
    }
  }
  dos::Seek(handle, 0, 0, &at);
  return extent;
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
  std::string path = ScreenFileName(name, state.ansiOn);
  dos::Handle handle;
  // Only read, so a read-only advert is shown like any other.
  int error = dos::Open(path, dos::Access::kRead, &handle);
  if (error && state.ansiOn) {
    path = ScreenFileName(name, false);
    error = dos::Open(path, dos::Access::kRead, &handle);
  }
  if (error) {
    ReportNotFound(path);
    return;
  }
  auto fail = [&](int code) {
    dos::Close(handle);
    IoError(code, path, "disk read error in");
  };
  const Extent extent = ArtExtent(handle, KeepSauce());
  pc::SetBlinkShowsBrightBackground(extent.iceColours);
  // The art in large pieces, up to its end; each piece to fn, which says whether to go on.
  std::vector<char> buffer(kPieceSize);
  auto eachPiece = [&](auto&& fn) {
    for (uint64_t left = extent.length; left > 0;) {
      size_t n = 0;
      error = dos::Read(handle, buffer.data(),
                        static_cast<size_t>(std::min<uint64_t>(kPieceSize, left)), &n);
      if (error) fail(error);
      if (n == 0 || !fn(std::string_view(buffer.data(), n))) return;
      left -= n;
    }
  };
  // A VT caller gets what the local driver did, not the file's bytes.
  const bool vt = state.vtTerminal && state.remoteActive;
  CallerSink sink;
  ansi::VtEncoder encoder(ansi::ConsoleScreen(), sink);
  encoder.SetIceColours(extent.iceColours);
  if (vt) encoder.Resync();
  // With no stop key nothing ends the display early: the caller gets the whole file at the
  // line's speed first, and the local screen is drawn from it afterwards.
  const bool sendFirst = !vt && stopKeys.none() && extent.seekable;
  if (sendFirst) {
    eachPiece([](std::string_view piece) {
      SendCallerOnly(piece);
      return true;
    });
    uint64_t at = 0;
    error = dos::Seek(handle, 0, 0, &at);
    if (error) fail(error);
  }
  // Shown in the blocks of 80 after which keys are looked at.
  eachPiece([&](std::string_view piece) {
    for (size_t at = 0; at < piece.size(); at += kBlockSize) {
      const std::string_view block = piece.substr(at, kBlockSize);
      if (vt) {
        ansi::AnsiWriteTo(block, encoder);
        encoder.Flush();
      } else {
        if (!sendFirst) SendCallerOnly(block);
        ansi::AnsiWrite(block);
      }
      if (CheckStopKey(stopKeys, pauseKeys, stopKey)) return false;
    }
    return true;
  });
  error = dos::Close(handle);
  if (error) IoError(error, path, "cannot close");
}

}  // namespace session
