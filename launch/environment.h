// Environment lookup for the door: RA for the host files, COMSPEC, PATH, TMP, TEMP and
// TMPDIR for the launcher.
#pragma once

#include <string>
#include <string_view>

namespace launch {

// The value of the first entry of the environment block named name (upper-cased, a-z only,
// cut to 31 characters); at most 255 characters; empty when there is none. Entries written
// with lower-case names are never found.
std::string GetEnvValue(std::string_view name);
// The same value whole, however long, for the host's own paths (PATH, TMP, TEMP, TMPDIR):
// a host's PATH is often longer than 255 characters.
std::string GetHostEnvValue(std::string_view name);

}  // namespace launch
