// The FOSSIL driver stand-in: the caller's line for each port, named by ZARN_COM<port+1>
// (listen:[ADDRESS:]PORT, connect:[ADDRESS:]PORT, fd:N or fd:IN,OUT, stdio, a serial device
// path, each with an optional telnet: prefix; unset: no line, no carrier). ZARN_CHARSET
// says what the caller's terminal gets for bytes above 127 and ZARN_TERMINAL what kind of
// terminal it is (charset.h). The four calls
// keep the meaning of interrupt 14h functions 01h, 02h, 03h and 06h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fossil/line.h"         // Status, WriteCallsForTest
#include "platform/fossil/memory_line.h"  // the test seam below

namespace fossil {

// Function 01h: queues the byte for the caller and returns (written out when the buffer
// fills, on Receive, on a status request once it has waited 10 ms, before any wait or
// sleep, and at exit). A reader far behind holds it until the line takes more; a dead
// line drops it.
void Transmit(uint8_t port, uint8_t ch);
// Function 19h (write block): the bytes in order, as Transmit each, in one piece.
void TransmitString(uint8_t port, std::string_view bytes);
// Queues a CP437 code to be shown as its glyph, a control code too: the UTF-8 of the glyph
// for a UTF-8 caller, a look-alike byte where a CP437 terminal would act on the code.
void TransmitGlyph(uint8_t port, uint8_t ch);
// The kind of the caller's terminal (ZARN_TERMINAL; with auto what it answered at connect).
TerminalKind CallerTerminal(uint8_t port);
// Function 02h: the next byte from the caller (blocks until one comes or the line drops;
// 0 once the line is gone).
uint8_t Receive(uint8_t port);
// Function 03h, named for all it does: writes out what is queued once it has waited 10 ms,
// takes in what has arrived, as far as the line's input queue (64 KB) has room (the rest
// waits in the system, which holds the caller back), then answers the status. Data waiting counts
// decoded bytes only (telnet negotiation is none); carrier is DCD on a serial port, "peer
// still there" elsewhere (with a full queue, seen once the door has taken some).
// The line's descriptor wakes pc::WaitForInput only for bytes still in the system: ask
// here before waiting.
Status ExchangeAndRequestStatus(uint8_t port);
// Function 06h with AL = 0: hangs up (closes the connection, drops DTR on a serial port).
void LowerDtr(uint8_t port);

// Whether ZARN_COM<port+1> names a caller's line (set to anything): a port with no carrier
// then had a caller who has gone (or could not be reached), not a sysop at the keyboard.
bool NamesCaller(uint8_t port);

// What a port tells the sysop while its line opens, as one line of text without control
// bytes. By default it goes to the local console's standard error; the door shows it on its
// local screen with its other start-up messages.
enum class Notice {
  kWaiting,    // a listening line waits for its caller: where, and that Escape gives up
  kGivenUp,    // the sysop gave up that wait with Escape: the port has no carrier
  kNotOpened,  // the line cannot be opened (a bad setting, a busy port, a missing device)
};
using NoticeHandler = void (*)(Notice kind, const std::string& text);
void SetNoticeHandler(NoticeHandler handler);  // null: back to standard error

// Tells pc which descriptors are the callers' lines (pc::SetCallersLinesSource), as each
// port's setting stands, so that the sysop's screen and messages keep off them. Every
// program that uses a port has this done before main; a program without a port of its own
// that keeps off the door's lines all the same calls it itself.
void TellCallersLines();

// Opens the port's line on first use; a line that cannot be opened is told once (see
// Notice) and gives a line without carrier. Called by the functions above.
void OpenPort(uint8_t port);
// Writes out everything queued on every port (also a before-wait and exit hook).
void FlushAll();

// ---- Test seam --------------------------------------------------------------------------
// Replaces the port's line with an in-memory one (until ResetForTest) and returns it.
MemoryLine& UseMemoryLine(uint8_t port);
// Forgets every line (real lines are closed; fd:N descriptors too) and the notice handler,
// and sets WriteCallsForTest and StallMs back (line.h).
void ResetForTest();

}  // namespace fossil
