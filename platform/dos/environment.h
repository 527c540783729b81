// The DOS environment block of the door's process: its entries NAME=value in order, read
// from the process environment as it stands at each call.
#pragma once

#include <string>
#include <vector>

namespace dos {

std::vector<std::string> EnvironmentBlock();

// Tests give the block its entries (duplicates and lower-case names included); until
// ResetEnvironmentForTest the process environment is not read.
void SetEnvironmentForTest(std::vector<std::string> entries);
void ResetEnvironmentForTest();

}  // namespace dos
