#pragma once

// Reading what the mail document holds of many messages at once: one pass
// over its stored records instead of message by message, for the overlay and
// the recorded states alike. Internal to the store.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/doc.h"

namespace mail {

// What one pass found of a message: its records under "messages", "flags"
// (and "pending"), and those of its own maps, named by their place.
struct DocRecord {
    // Whether the record at messages/key (flags/key) names the message's own
    // map, or another one: a message with another is read the usual way.
    bool own_entry = false;
    bool other_entry = false;
    bool own_flags = false;
    bool other_flags = false;
    // A map at pending/key (when the pending map was read).
    bool pending = false;
    // Any record under the key, or in the message's own maps.
    bool any = false;
    std::optional<bool> purged;
    std::optional<bool> present;
    std::optional<bool> read;
    std::optional<bool> starred;
    // The stored folder's text.
    std::optional<std::string> folder;
    std::optional<ObjId> labels;
};

// Whether that many messages are better read in one pass over the whole
// document: once they outgrow what the cache holds (a whole folder).
bool worth_one_pass(const Document& doc, std::size_t messages);

// One record for each key (a key listed twice gets the same one), read in one
// pass; none when the records could not be read.
std::optional<std::vector<DocRecord>> read_records(const Document& doc, ObjId entries, ObjId flags,
                                                   std::optional<ObjId> pending,
                                                   const std::vector<std::string_view>& keys);

}  // namespace mail
