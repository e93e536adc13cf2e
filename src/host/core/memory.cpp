#include "host/core/memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

void release_free_memory() {
#if defined(__GLIBC__)
    // Every arena, the engine thread's too: free pages inside them as well as
    // at their tops.
    malloc_trim(0);
#endif
}

}  // namespace host
