#include "store/doc_records.h"

#include <algorithm>

namespace mail {

namespace {

using host::crdt::ObjKind;

std::optional<bool> bool_in(const host::crdt::Value& value) {
    const auto* flag = std::get_if<bool>(&value);
    return flag ? std::optional(*flag) : std::nullopt;
}

const ObjId* map_in(const host::crdt::Value& value) {
    const auto* ref = std::get_if<host::crdt::ObjRef>(&value);
    return ref && ref->kind == ObjKind::Map ? &ref->id : nullptr;
}

// Finds the rows of a sorted table for records that mostly arrive in its
// order (stored records do): a few steps forward each, a binary search for
// one that arrives out of order or far ahead.
template <class Key>
class SortedRows {
  public:
    explicit SortedRows(std::vector<std::pair<Key, std::size_t>> rows) : rows_(std::move(rows)) {
        std::sort(rows_.begin(), rows_.end());
        rows_.erase(std::unique(rows_.begin(), rows_.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    rows_.end());
    }
    const std::vector<std::pair<Key, std::size_t>>& rows() const { return rows_; }
    // The row of the key, none when the table has none.
    std::optional<std::size_t> find(const Key& key) {
        if (at_ > 0 && key < rows_[at_ - 1].first) at_ = 0;
        for (int step = 0; step < 8 && at_ < rows_.size() && rows_[at_].first < key; ++step)
            ++at_;
        if (at_ < rows_.size() && rows_[at_].first < key)
            at_ = std::size_t(
                std::lower_bound(rows_.begin() + std::ptrdiff_t(at_), rows_.end(), key,
                                 [](const auto& row, const Key& k) { return row.first < k; }) -
                rows_.begin());
        if (at_ < rows_.size() && rows_[at_].first == key) return rows_[at_].second;
        return std::nullopt;
    }

  private:
    std::vector<std::pair<Key, std::size_t>> rows_;
    std::size_t at_ = 0;
};

// One record of a message's own map: messages/key (entry) or flags/key.
void take_own(DocRecord& d, bool entry, const host::crdt::MapRecord& r) {
    if (entry) {
        if (r.key == "purged") d.purged = bool_in(r.value);
        if (r.key == "present") d.present = bool_in(r.value);
    } else if (r.key == "read") {
        d.read = bool_in(r.value);
    } else if (r.key == "starred") {
        d.starred = bool_in(r.value);
    } else if (r.key == "folder") {
        const auto* text = std::get_if<std::string>(&r.value);
        d.folder = text ? std::optional(*text) : std::nullopt;
    } else if (r.key == "labels") {
        const auto* ref = std::get_if<host::crdt::ObjRef>(&r.value);
        d.labels = ref && ref->kind == ObjKind::List ? std::optional(ref->id) : std::nullopt;
    }
}

}  // namespace

bool worth_one_pass(const Document& doc, std::size_t messages) {
    return messages > doc.cache_limit() / 4;
}

// A message's own maps (messages/key: 2 i, flags/key: 2 i + 1) are named by
// their place, so they are known without reading the maps that hold them;
// those are read in the same pass, and tell whether they name the own maps.
std::optional<std::vector<DocRecord>> read_records(const Document& doc, ObjId entries, ObjId flags,
                                                   std::optional<ObjId> pending,
                                                   const std::vector<std::string_view>& keys) {
    // The keys sorted, and for each key the first place it is listed at.
    std::vector<std::pair<std::string_view, std::size_t>> by_key;
    by_key.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        by_key.emplace_back(keys[i], i);
    std::sort(by_key.begin(), by_key.end());
    std::vector<std::size_t> same(keys.size());
    for (std::size_t at = 0; at < by_key.size(); ++at)
        same[by_key[at].second] = at > 0 && by_key[at - 1].first == by_key[at].first
                                      ? same[by_key[at - 1].second]
                                      : by_key[at].second;
    SortedRows<std::string_view> first(std::move(by_key));

    std::vector<DocRecord> found(keys.size());
    const host::crdt::PlaceIds flag_ids(flags, ObjKind::Map);
    const host::crdt::PlaceIds entry_ids(entries, ObjKind::Map);
    std::vector<std::pair<ObjId, std::size_t>> own;
    own.reserve(2 * first.rows().size());
    for (const auto& [key, i] : first.rows()) {
        own.emplace_back(entry_ids(key), 2 * i);
        own.emplace_back(flag_ids(key), 2 * i + 1);
    }
    SortedRows<ObjId> owner(std::move(own));
    std::vector<ObjId> maps{flags, entries};
    if (pending) maps.push_back(*pending);
    maps.reserve(maps.size() + owner.rows().size());
    for (const auto& row : owner.rows())
        maps.push_back(row.first);
    const bool read = doc.read_maps(std::move(maps), [&](const host::crdt::MapRecord& r) {
        if (r.obj == flags || r.obj == entries || (pending && r.obj == *pending)) {
            const auto at = first.find(r.key);
            if (!at) return;
            const ObjId* map = map_in(r.value);
            DocRecord& d = found[*at];
            d.any = true;
            if (r.obj == flags) {
                d.own_flags = map && *map == flag_ids(r.key);
                d.other_flags = map && *map != flag_ids(r.key);
            } else if (r.obj == entries) {
                d.own_entry = map && *map == entry_ids(r.key);
                d.other_entry = map && *map != entry_ids(r.key);
            } else {
                d.pending = map != nullptr;
            }
            return;
        }
        if (const auto at = owner.find(r.obj)) {
            found[*at / 2].any = true;
            take_own(found[*at / 2], *at % 2 == 0, r);
        }
    });
    if (!read) return std::nullopt;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (same[i] != i) found[i] = found[same[i]];
    return found;
}

}  // namespace mail
