// Node directories that killed runs of the adapter left behind. A run holds a lock on its
// node directory for as long as it lives; the system lets the lock go however the process
// ends, so a node directory of this user that holds something and whose lock can be taken
// is a killed run's, and the next run removes it.
#pragma once

#include <string>

namespace door32 {

// Takes the lock of a node directory just made (before anything is written into it);
// false when it cannot be taken. The lock lasts until the process ends.
bool HoldNodeDir(const std::string& path);

// Removes, from the directory base, the node directories named prefix... of this user that
// no live run holds, with the files in them (only files: a directory holding anything else
// is left alone). Gives how many it removed.
int RemoveLeftoverNodeDirs(const std::string& base, const std::string& prefix);

}  // namespace door32
