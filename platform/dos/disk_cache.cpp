/*
 * Hands the flush to the host's sync, which reports no result.
 */
#include "platform/dos/disk_cache.h"

#include <unistd.h>

namespace dos {

void ResetDiskCache() {
  sync();
}

}  // namespace dos
