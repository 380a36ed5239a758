#include "platform/MemoryReuse.h"

#include <cstdlib> // defines __GLIBC__ under glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qm {

void KeepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // glibc maps blocks above a threshold on their own and unmaps them when
    // freed, and trims free memory at the heap's top: a photo's buffers of
    // a few to a few tens of megabytes would come as new pages every time,
    // their faults costing as much as decoding the photo. 32 MiB is the
    // highest threshold glibc takes (half its heap size).
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}

} // namespace qm
