// The disk cache's multiplex call (interrupt 2Fh, AX = 4A10h, BX = 2): pending writes are
// committed. Here that is a sync() of the file systems.
#pragma once

namespace dos {

void ResetDiskCache();

}  // namespace dos
