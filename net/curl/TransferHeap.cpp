/*
 * Hands both thresholds to glibc's mallopt; the second is still set when the first is refused.
 */
#include "net/curl/TransferHeap.h"

#include <malloc.h>

bool SetTransferHeapThresholds()
{
    // mallopt answers 1 on success.
    const bool mmapSet = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kTransferMmapThreshold)) == 1;
    const bool trimSet = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTransferTrimThreshold)) == 1;
    return mmapSet && trimSet;
}
