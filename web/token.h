// The web monitor's token: every request must carry it (?token=...), or it gets no page and
// no socket. It is made at start from the kernel's random bytes, or read from a file of the
// sysop's, and compared in constant time.
#pragma once

#include <string>
#include <string_view>

namespace web {

// 32 random bytes as 64 lower-case hex digits; empty when the kernel gives none.
std::string NewToken();
// Reads the token from the first line of a file that only its owner may read (a file that
// others may read holds no secret); false with the reason. It must have 16 to 256
// characters, letters, digits, '-', '_' and '.' only (it stands in addresses as it is).
bool ReadTokenFile(const std::string& path, std::string* token, std::string* error);
// The same time whatever the bytes, and whatever the first difference is.
bool SameToken(std::string_view given, std::string_view token);
// The value of a query parameter of a request target ("/ws?token=abc" gives "abc" for
// "token"), with %XX and '+' decoded; empty when there is none.
std::string QueryValue(std::string_view target, std::string_view name);
// The request target carries the token.
bool Authorized(std::string_view target, std::string_view token);

}  // namespace web
