// The TCP lines: a socket that waits for one telnet caller on an address of ours (listen:)
// and one that reaches the BBS at its address (connect:). Each gives one connected
// descriptor, closed on exec, or -1 with the reason in *error.
#pragma once

#include <string>

#include "platform/fossil/line.h"

namespace fossil {

// Waits until one caller connects to a listening socket, or until givenUp (asked at each
// wake) says to stop: then -1 with kWaitGivenUp.
int AcceptOne(const LineSetting& setting, std::string* error, const ListenWaitHook& waiting,
              const ListenGiveUpTest& givenUp);
int ConnectTo(const LineSetting& setting, std::string* error);

}  // namespace fossil
