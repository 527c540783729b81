// zarnad: the BBS advert door. Reads its configuration, takes over the caller's session from
// the host's files and runs the light-bar menu until Ctrl-X (exit code 0) or until the
// caller's carrier drops (exit code 5).
#include "door/door.h"
#include "platform/pc/program_info.h"

namespace {

const char kUsage[] =
    "usage: zarnad\n"
    "  the BBS door: started by the host in the door's directory while a caller is on line.\n"
    "  Reads ZARN!AD.CFG beside the program, and MODEM.RA and EXITINFO.BBS from the current\n"
    "  directory or the one RA names; the caller's line is ZARN_COM1 (see zarnad(1)).\n"
    "  Hosts that write DOOR32.SYS, DOOR.SYS or DORINFOn.DEF start zarnad-door32 instead.";

}  // namespace

int main(int argc, char** argv) {
  // Any other arguments a host passes are not the door's.
  pc::AnswerHelpOrVersion(argc, argv, "zarnad", kUsage);
  door::RunDoor();
}
