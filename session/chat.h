// The split-screen chat between the sysop at the local keyboard and the caller: the sysop
// writes in the upper half (rows 2-11, yellow), the caller in the lower half (rows 13-22,
// cyan), both screens alike through the dual output. Each side has its own lines and current
// row; the one cursor is put back to the side's place before each of its keys. Lines are 80
// characters at most, a full line moves its last word down, a full half keeps its last five
// rows. Only the sysop ends the chat (ESC).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace session {

enum class ChatSide { kSysop, kCaller };

constexpr size_t kChatRows = 10;        // rows of each half
constexpr size_t kChatLineLength = 80;  // characters of a line

// The chat's lines and rows (sysopLines, callerLines, sysopRow, callerRow) are in state.h,
// fresh at the start of every chat.

// The whole chat, until the sysop presses ESC; leaves "One moment..." on cleared screens.
void SysopChat();

// SysopChat in its three stages. BeginChat announces the chat, draws the screen and empties
// both halves; ChatKey waits for one key of either side and handles it, false once the sysop
// has ended the chat; EndChat clears both screens with "One moment...".
void BeginChat();
bool ChatKey();
void EndChat();

// The side's half is full: its last five lines move to its first five rows, typing goes on
// on the sixth.
void ChatScrollArea(ChatSide side);
// The line above the side's current one has just become full: its last word (after its last
// space) moves to the current line. Nothing moves without a space after the first column.
void ChatWrapWord(ChatSide side);
// Empties the side's half (Ctrl-W); typing goes on on its first row.
void ChatClearArea(ChatSide side);
// Draws the chat screen again from the stored lines: the local screen only (the sysop's
// Ctrl-R) or both screens (the caller's).
void ChatRedraw(bool localOnly);

}  // namespace session
