// The TCP lines: a socket that waits for one telnet caller on an address of ours (listen:)
// and one that reaches the BBS at its address (connect:). Each gives one connected
// descriptor, closed on exec, or -1 with the reason in *error.
#pragma once

#include <string>

#include "platform/fossil/line.h"

namespace fossil {

// Waits until one caller connects to a listening socket. The sysop can give up waiting
// with Escape on the local keyboard (the session is then local).
int AcceptOne(const LineSetting& setting, std::string* error, const ListenWaitHook& waiting);
int ConnectTo(const LineSetting& setting, std::string* error);

}  // namespace fossil
