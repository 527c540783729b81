// zarnad-door32's readers of DOOR32.SYS, DOOR.SYS and DORINFOn.DEF on any file (each reads
// every input), and what it makes of a good one: the caller's EXITINFO.BBS record as the
// door reads it back, and a ZARN_COM1 value the line accepts. An error message names a line
// and holds no control byte (the sysop's terminal shows it).
// seeds: fuzz/seeds/door32_drop_file
// options: -max_len=1024
#include "door32/drop_file.h"
#include "door32/handover.h"
#include "fuzz/support.h"
#include "platform/fossil/line.h"
#include "session/startup.h"
#include "session/state.h"

namespace {

void Check(door32::DropFileKind kind, std::string_view text) {
  door32::DropFile drop;
  door32::DropFileError error;
  if (!door32::ParseDropFile(kind, text, 1, &drop, &error)) {
    FUZZ_CHECK(error.line >= 1 && error.line <= 36);
    FUZZ_CHECK(!error.message.empty());
    for (unsigned char c : error.message) FUZZ_CHECK(c >= 32 && c != 127);
    return;
  }

  const int screenLines = drop.screenLines > 0 ? drop.screenLines : 24;
  const fuzz::InScratchDir here;
  fuzz::FreshDoor();
  fuzz::WriteFile("EXITINFO.BBS", door32::ExitInfoRecord(drop, screenLines));
  FUZZ_CHECK(fuzz::ExitCodeOf(session::ReadExitInfo) == -1);
  FUZZ_CHECK(session::state.sessionInfo.exitInfoLoaded);
  session::TakeSessionFields();
  const session::SessionInfo& s = session::state.sessionInfo;
  FUZZ_CHECK(s.userName == drop.realName.substr(0, 35));
  FUZZ_CHECK(s.handle == drop.alias.substr(0, 35));
  FUZZ_CHECK(s.baudRate == std::min(drop.baudRate, 65535L));
  FUZZ_CHECK(s.screenLines == screenLines);
  FUZZ_CHECK(((s.userAttrib & 4) != 0) == (drop.emulation != 0));

  for (bool rawTelnet : {false, true}) {
    door32::LineSettings settings;
    settings.telnet = rawTelnet;
    settings.serial = "/dev/ttyS0";
    door32::LineChoice choice;
    std::string reason;
    FUZZ_CHECK(door32::ChooseLine(drop, settings, &choice, &reason));
    fossil::LineSetting setting;
    FUZZ_CHECK(fossil::ParseLineSetting(choice.setting, &setting, &reason));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto kind : {door32::DropFileKind::kDoor32Sys, door32::DropFileKind::kDoorSys,
                    door32::DropFileKind::kDorInfo})
    Check(kind, text);
  return 0;
}
