// Running programs from the memory model: DOS's exec request gives the child its
// environment and program blocks and a PSP in the model, then runs the program as a host
// process on the sysop's terminal, with the child's standard handles as its standard input,
// output and error (those not redirected: the sysop's terminal) and no other descriptor of
// the door. Also the return code, the end of the door's own process and the
// parse-file-name request that fills a PSP's FCBs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

constexpr int kErrBadFormat = 11;  // the host cannot run the file

// Offsets in the exec parameter block (14 bytes).
constexpr uint16_t kExecEnvironment = 0;  // 16-bit segment; 0: a copy of the parent's
constexpr uint16_t kExecTail = 2;         // far pointer to the command tail
constexpr uint16_t kExecFcb1 = 6;
constexpr uint16_t kExecFcb2 = 10;

// A child takes at least this much of conventional memory (64 KB, as a .COM program).
constexpr uint16_t kChildMinimumParagraphs = 0x1000;

// Function 4B00h: runs the program (a DOS name) with the parameter block at a linear
// address, as a child of the current PSP. kOk once it has run, or the DOS error (2 file not
// found, 3 path not found, 5 access denied, 8 not enough memory, 11 not a program).
int Exec(std::string_view program, uint32_t parameterBlock);
// Function 4Dh: the last child's termination type (high byte: 0 normal, 1 Ctrl-C,
// 2 critical-error abort, 3 stayed resident) and exit code (low byte).
uint16_t ChildReturnCode();
// Function 4Ch for the door's process: the program ends with the code.
[[noreturn]] void EndProcess(uint8_t code);

// Function 29h: parses a file name from text[*position] into the FCB at a linear address
// (drive, 8 name and 3 extension characters, "*" filled with "?"). mode bit 0 skips leading
// separators. *position moves past the name. 0, 1 with wildcards, FFh for a bad drive.
uint8_t ParseFcbName(std::string_view text, size_t* position, uint8_t mode, uint32_t fcb);

// The sysop's terminal around each child. handOver runs just before it starts and gives
// the terminal (in cooked mode; it stays the giver's to close) for every standard handle of
// the child that is still one of the door's own standard streams, or -1 when the sysop has
// no terminal: such handles then get /dev/null. The door's own streams never reach a child
// as they are, since they may be the caller's line (a "stdio" door) or a host's log.
// takeBack runs right after the child ended. Without hooks the child gets /dev/null there.
using TerminalHandOver = int (*)();
using TerminalTakeBack = void (*)();
void SetChildTerminalHooks(TerminalHandOver handOver, TerminalTakeBack takeBack);

// The child as the host sees it: its program, its arguments (the command tail split at
// blanks, quotes keeping an argument together), its environment block, and its standard
// handles as host descriptors (-1: closed; the child then gets /dev/null there).
struct ChildStart {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  int standard[3] = {-1, -1, -1};
};
// How it ended: not started (startError, a DOS error), or its termination type and exit
// code. A host child ended by SIGINT counts as stopped by Ctrl-C (type 1), by another
// signal as aborted (type 2), with the signal's number as its code. A resident child
// (type 3) keeps residentParagraphs of its program block. A standard handle on a terminal
// that is not the door's controlling terminal (an attached sysop's) makes the child a
// session of its own with that terminal as its controlling terminal.
struct ChildEnd {
  int startError = 0;
  uint8_t type = 0;
  uint8_t code = 0;
  uint16_t residentParagraphs = 0;
};
ChildEnd RunHostChild(const ChildStart& start);

// Tests put another child in place of the host process; it runs with the child's PSP
// current and may use the model as a child would. Empty: the host process again.
using ChildRunner = std::function<ChildEnd(const ChildStart&)>;
void SetChildRunnerForTest(ChildRunner runner);

}  // namespace dos
