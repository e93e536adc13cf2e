#include "store/collection.h"

#include <atomic>

namespace mail {

std::uint64_t next_collection_revision() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace mail
