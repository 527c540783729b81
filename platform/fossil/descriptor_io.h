// The system calls the lines make on their descriptors, in the forms every kind wants: a
// read or a write that never blocks (without changing the descriptor for the other
// processes that share it, and without raising SIGPIPE), and the reason a failed call
// gives. Every write a line makes goes through WriteNow and is counted (WriteCallsForTest).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace fossil {

bool IsSocket(int fd);
bool IsOpen(int fd);
// Write and read at most n bytes without waiting; -1 with errno as the call left it.
ssize_t WriteNow(int fd, bool socket, const char* bytes, size_t n);
ssize_t ReadNow(int fd, bool socket, char* bytes, size_t n);
// What failed and why (errno), as one short text.
std::string Reason(const std::string& what);
// Keeps the descriptor from programs the door starts (standard ones stay inherited).
void SetCloseOnExec(int fd);

}  // namespace fossil
