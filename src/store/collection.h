#pragma once

#include <cstdint>
#include <vector>

#include "store/message.h"

namespace mail {

// The next value of the one process-wide revision counter; never repeats.
std::uint64_t next_collection_revision();

// The messages the client holds for the list. Whoever changes them renews the
// revision, so views can tell that something changed by comparing numbers.
struct MessageCollection {
    std::vector<MailMessage> messages;
    std::uint64_t revision = next_collection_revision();

    void renew_revision() { revision = next_collection_revision(); }
};

}  // namespace mail
