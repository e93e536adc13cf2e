#include "host/core/document/crdt.h"

namespace host::crdt {

void Journal::note(const Change& change) {
    if (change.empty()) return;
    ++revision_;
    if (entries_.size() + change.maps.size() + change.lists.size() > kLimit) {
        // Too much to keep: readers from before read everything.
        entries_.clear();
        floor_ = revision_;
        return;
    }
    ObjId last{~0ull, ~0ull};
    for (const auto& record : change.maps)
        if (record.obj != last) entries_.push_back({revision_, last = record.obj});
    for (const auto& record : change.lists)
        if (record.list != last) entries_.push_back({revision_, last = record.list});
}

void Journal::note_everything() {
    ++revision_;
    entries_.clear();
    floor_ = revision_;
}

std::optional<std::vector<ObjId>> Journal::since(std::uint64_t revision) const {
    if (revision < floor_ || revision > revision_) return std::nullopt;
    std::vector<ObjId> out;
    // Entries are in ascending revision order: the newest are at the end.
    auto it = entries_.end();
    while (it != entries_.begin() && std::prev(it)->revision > revision)
        --it;
    for (; it != entries_.end(); ++it)
        out.push_back(it->obj);
    return out;
}

}  // namespace host::crdt
