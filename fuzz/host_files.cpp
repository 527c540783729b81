// The readers of the host's MODEM.RA and EXITINFO.BBS on any file, through the whole
// start-up: the input is one of the two files (bit 7 of its last byte says which), the other
// is a good one.
// seeds: fuzz/seeds/host_files demo
// options: -max_len=8192
#include "fuzz/support.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/state.h"

namespace {

std::string Record(size_t size, uint8_t first) {
  std::string r(size, '\0');
  r[0] = static_cast<char>(first);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::InScratchDir here;
  fuzz::FreshDoor();
  const bool modem = size > 0 && (data[size - 1] & 0x80);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile("MODEM.RA", modem ? bytes : Record(session::kModemRecordSize, 1));
  fuzz::WriteFile("EXITINFO.BBS", modem ? Record(session::kExitInfoRecordSize, 0) : bytes);

  const int code = fuzz::ExitCodeOf(session::StartSession);
  // A file of whole records, up to a hundred, is read; any other ends the door with the
  // read error's code.
  const size_t record = modem ? session::kModemRecordSize : session::kExitInfoRecordSize;
  const bool wholeRecords = size > 0 && size % record == 0 && size / record <= 100;
  FUZZ_CHECK(code == (wholeRecords ? -1 : 100));
  if (!wholeRecords) return 0;
  const session::SessionInfo& s = session::state.sessionInfo;
  FUZZ_CHECK(s.exitInfoLoaded);
  FUZZ_CHECK(s.userName.size() <= 35);
  FUZZ_CHECK(s.handle.size() <= 255);
  FUZZ_CHECK(s.lastCallTime.size() <= 5);
  FUZZ_CHECK(s.lastCallDate.size() <= 8);
  FUZZ_CHECK(s.birthDate.size() <= 255);
  FUZZ_CHECK(session::state.comPort == static_cast<uint8_t>(session::state.modemRecord[0] - 1));
  FUZZ_CHECK(!session::state.remoteActive);  // no line is set up
  return 0;
}
