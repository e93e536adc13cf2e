#pragma once

namespace host {

// Hands the memory freed since back to the system: the allocator keeps what a
// burst of small allocations left (a whole folder decoded on one thread, a
// transaction over it on another) for reuse, and the process would go on
// holding it though nothing uses it. Cheap to call now and then; not in a
// loop.
void release_free_memory();

}  // namespace host
