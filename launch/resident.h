// The resident area: the first 88 paragraphs of the door's block (its PSP and the next 1152
// bytes), which stay while the child runs. The launcher fills it with everything needed to
// run the child and bring the door back (the exec parameter block and command tail, saved
// handles and vectors, the swap control data, a small stack, the resident code and the
// medium's read-back routine), runs the child from there, and puts the area's own bytes
// back when the door has returned.
#pragma once

#include <cstdint>
#include <string>

#include "launch/resolve.h"
#include "launch/swap.h"

namespace launch {

// Offsets in the resident area (from the start of the PSP).
constexpr uint16_t kAreaDoorStack = 0x5C;  // the door's stack segment and pointer
constexpr uint16_t kAreaFcb1 = 0x60;
constexpr uint16_t kAreaFcb2 = 0x70;
constexpr uint16_t kAreaExecBlock = 0x82;
constexpr uint16_t kAreaStackPointer = 0x90;  // the resident stack, return address on it
constexpr uint16_t kAreaDivideVector = 0x92;
constexpr uint16_t kAreaHandleTable = 0x96;  // 20 bytes
constexpr uint16_t kAreaHandleSize = 0xAA;   // size word and pointer
constexpr uint16_t kAreaHandles5To10 = 0xB0;
constexpr uint16_t kAreaSavedStandard = 0xB6;  // 3 words: duplicates of handles 0-2
constexpr uint16_t kAreaProgram = 0xBC;        // 82 bytes
constexpr uint16_t kAreaTail = 0x10E;          // length, characters, CR
constexpr uint16_t kAreaStackTop = 0x28E;
constexpr uint16_t kAreaSwapControl = 0x28F;
constexpr uint16_t kAreaFirstBlock = 0x293;  // swapControl.firstBlock: the search position
constexpr uint16_t kAreaRecord = 0x2F3;
constexpr uint16_t kAreaXmsMove = 0x303;
constexpr uint16_t kAreaExecAx = 0x313;
constexpr uint16_t kAreaExecFlags = 0x315;
constexpr uint16_t kAreaReallocOffset = 0x317;
constexpr uint16_t kAreaResidentCode = 0x31A;  // ReallocBlock; IRET at 405h; entry at 406h
constexpr uint16_t kAreaIret = 0x405;
constexpr uint16_t kAreaReadBack = 0x4D0;
// The bytes from 5Ch to 57Fh are the door's own before and after.
constexpr uint16_t kAreaSavedFrom = 0x5C;
constexpr uint16_t kAreaSavedBytes = 1316;

// The longest parameter string a command tail holds; longer ones are cut.
constexpr size_t kTailMax = 126;

// Builds the resident area (after the swap has been written), runs the child and returns
// into the door: the child's termination word, 03xxh when DOS refused to run it, 06xxh when
// a redirection file could not be opened. savedArea holds the area's own bytes (5Ch-57Fh).
// In chain mode, and when the door's memory cannot come back, the process ends here.
uint16_t RunFromResidentArea(LaunchMode mode, const std::string& program, const std::string& params,
                             const Redirections& names, const uint8_t* savedArea);

// Puts the file on handle h (0 input; 1 output, 2 error: created empty, or appended to when
// the name begins with ">"); *saved is a duplicate of the handle as it was (FFFFh: not
// redirected). kOk or the DOS error, with nothing left open.
int RedirectHandle(uint16_t h, const std::string& name, uint16_t* saved);

// Writes the resident code and the read-back routines into the launcher's code segment
// of the door's image, from where each launch copies them.
void InstallResidentCode();

}  // namespace launch
