#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "host/core/document/crdt.h"

// The reads of a document whose records are kept in a source: a bounded cache
// filled key by key, small objects read whole, and reading ahead for callers
// that visit much of a large document.

namespace host::crdt {

Document::MapEntry* Document::entry(Object& object, ObjId id, std::string_view key) const {
    auto it = object.entries.find(key);
    if (it != object.entries.end()) return &it->second;
    if (object.complete) return nullptr;
    if (!object.probed) {
        if (!probe(object, id)) return nullptr;
        it = object.entries.find(key);
        if (it != object.entries.end()) return &it->second;
        if (object.complete) return nullptr;
    }
    std::optional<MapRecord> record;
    if (!source_->map_record(id, key, record)) {
        read_failed();
        return nullptr;
    }
    // Nothing stored is remembered too: most lookups of a large map miss.
    MapEntry found = record ? MapEntry{record->op, std::move(record->value)} : MapEntry{};
    ++cached_;
    return &object.entries.emplace(std::string(key), std::move(found)).first->second;
}

bool Document::probe(Object& object, ObjId id) const {
    std::vector<MapRecord> records;
    if (!source_->map_records(id, kSmallObject + 1, records)) {
        read_failed();
        return false;
    }
    object.probed = true;
    object.complete = records.size() <= kSmallObject;
    for (auto& record : records)
        if (object.entries.try_emplace(std::move(record.key), MapEntry{record.op, record.value})
                .second)
            ++cached_;
    return true;
}

void Document::prefetch(ObjId map, std::vector<std::string> keys) const {
    if (!source_) return;
    trim();
    // Room is left for the reads that follow: a trim would drop it all.
    auto full = [this] { return cached_ + 2 * kSmallObject >= cache_limit_; };
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    Object* parent = lookup(map);
    std::vector<ObjRef> children;
    source_->begin_reads();
    for (const auto& key : keys) {
        if (full()) break;
        const MapEntry* found = entry(*parent, map, key);
        if (auto* ref = found ? std::get_if<ObjRef>(&found->value) : nullptr)
            children.push_back(*ref);
    }
    (void)read_objects(read_objects(std::move(children)));
    source_->end_reads();
}

void Document::visit_in_storage_order(ObjId map, const std::vector<std::string>& keys,
                                      const std::function<void(std::size_t)>& visit) const {
    // Enough for a message's records in two maps and a list, well inside the cache.
    const std::size_t batch = std::max<std::size_t>(64, cache_limit_ / 16);
    if (!source_ || keys.size() <= 2 * batch) {
        for (std::size_t from = 0; from < keys.size(); from += batch) {
            const std::size_t to = std::min(keys.size(), from + batch);
            if (source_) source_->begin_reads();
            prefetch(map, std::vector<std::string>(keys.begin() + std::ptrdiff_t(from),
                                                   keys.begin() + std::ptrdiff_t(to)));
            for (std::size_t i = from; i < to; ++i)
                visit(i);
            if (source_) source_->end_reads();
        }
        return;
    }
    // Many keys: the map's own records are read in one pass and merged with
    // the keys in byte order (the order of the records), then the keys are
    // taken in the order of the objects they hold, which is the order in which
    // those are stored.
    std::vector<std::size_t> by_key(keys.size());
    for (std::size_t i = 0; i < by_key.size(); ++i)
        by_key[i] = i;
    std::sort(by_key.begin(), by_key.end(),
              [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::optional<MapEntry>> stored(keys.size());
    std::size_t next = 0;
    source_->begin_reads();
    const bool read = source_->each_map_record(map, [&](MapRecord&& record) {
        while (next < by_key.size() && keys[by_key[next]] < record.key)
            ++next;
        for (std::size_t at = next; at < by_key.size() && keys[by_key[at]] == record.key; ++at)
            stored[by_key[at]] = MapEntry{record.op, record.value};
    });
    source_->end_reads();
    if (!read) read_failed();
    // What this replica holds in memory is as new as the store or newer.
    if (const Object* cached = lookup(map))
        for (const auto& [key, entry] : cached->entries) {
            auto at = std::lower_bound(
                by_key.begin(), by_key.end(), key,
                [&keys](std::size_t i, const std::string& k) { return keys[i] < k; });
            for (; at != by_key.end() && keys[*at] == key; ++at)
                if (!stored[*at] || stored[*at]->op < entry.op) stored[*at] = entry;
        }
    std::vector<ObjId> held(keys.size(), kRoot);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (auto* ref = stored[i] ? std::get_if<ObjRef>(&stored[i]->value) : nullptr)
            held[i] = ref->id;
    std::vector<std::size_t>& order = by_key;
    std::sort(order.begin(), order.end(),
              [&held](std::size_t a, std::size_t b) { return held[a] < held[b]; });
    for (std::size_t from = 0; from < order.size(); from += batch) {
        const std::size_t to = std::min(order.size(), from + batch);
        trim();
        Object* parent = lookup(map);
        std::vector<ObjRef> children;
        for (std::size_t at = from; at < to; ++at) {
            const std::size_t i = order[at];
            if (!parent->complete &&
                parent->entries.try_emplace(keys[i], stored[i].value_or(MapEntry{})).second)
                ++cached_;
            if (auto* ref = stored[i] ? std::get_if<ObjRef>(&stored[i]->value) : nullptr)
                children.push_back(*ref);
        }
        // The visits share the read transaction: a record that did not fit
        // in the cache is read within it too.
        source_->begin_reads();
        (void)read_objects(read_objects(std::move(children)));
        for (std::size_t at = from; at < to; ++at)
            visit(order[at]);
        source_->end_reads();
    }
}

bool Document::read_maps(std::vector<ObjId> maps,
                         const std::function<void(const MapRecord&)>& each) const {
    std::sort(maps.begin(), maps.end());
    maps.erase(std::unique(maps.begin(), maps.end()), maps.end());
    MapRecord out;
    auto give = [&](ObjId obj, const std::string& key, const MapEntry& entry) {
        out.obj = obj;
        out.key = key;
        out.op = entry.op;
        out.value = entry.value;
        each(out);
    };
    // A key known to hold nothing stored has an entry of operation {0, 0}.
    auto written = [](const MapEntry& entry) { return entry.op.counter != 0; };
    // Objects the cache holds part of (the writes of an open transaction
    // among them): their cached entries are as new as the stored ones or newer.
    // The cached entries whose key the store holds too are noted, so that the
    // others (written in memory and not stored yet) are given after the pass.
    struct Partial {
        const Object* object = nullptr;
        std::unordered_set<const MapEntry*> stored_too;
    };
    std::unordered_map<ObjId, Partial, OpIdHash> partial;
    std::vector<ObjId> stored;
    for (const ObjId id : maps) {
        const auto it = objects_.find(id);
        const Object* object = it == objects_.end() ? nullptr : &it->second;
        if (object && object->complete) {
            for (const auto& [key, entry] : object->entries)
                if (written(entry)) give(id, key, entry);
            continue;
        }
        if (!source_) continue;
        if (object && !object->entries.empty()) partial[id].object = object;
        stored.push_back(id);
    }
    if (stored.empty()) return true;
    auto take = [&](MapRecord&& record) {
        const auto held = partial.find(record.obj);
        if (held != partial.end()) {
            const auto& entries = held->second.object->entries;
            const auto cached = entries.find(record.key);
            if (cached != entries.end()) {
                held->second.stored_too.insert(&cached->second);
                if (written(cached->second) && cached->second.op >= record.op) {
                    give(record.obj, record.key, cached->second);
                    return;
                }
            }
        }
        each(record);
    };
    // A few maps are read one by one: a pass over the rows between them would
    // stop inside the first large one and read it again.
    source_->begin_reads();
    bool read = true;
    if (stored.size() <= 8)
        for (const ObjId id : stored)
            read = read && source_->each_map_record(id, take);
    else
        read = source_->objects_records(stored, take);
    source_->end_reads();
    if (!read) {
        read_failed();
        return false;
    }
    // Keys written in memory and not stored yet.
    for (const auto& [id, held] : partial)
        for (const auto& [key, entry] : held.object->entries)
            if (written(entry) && !held.stored_too.contains(&entry)) give(id, key, entry);
    return true;
}

void Document::note_absent(ObjId map, const std::vector<std::string>& keys,
                           const std::vector<ObjId>& empty_maps) const {
    if (!source_ || depth_ == 0) return;
    Object* parent = lookup(map);
    if (!parent->complete)
        for (const auto& key : keys)
            if (parent->entries.try_emplace(key, MapEntry{}).second) ++cached_;
    for (const ObjId id : empty_maps) {
        const auto [it, fresh] = objects_.try_emplace(id);
        if (!fresh) continue;
        it->second.kind = ObjKind::Map;
        it->second.complete = it->second.probed = true;
        it->second.elements_loaded = false;
        ++cached_;
    }
}

std::vector<ObjRef> Document::read_objects(std::vector<ObjRef> refs) const {
    // Objects named by place are stored in the order of their hash.
    std::sort(refs.begin(), refs.end(),
              [](const ObjRef& a, const ObjRef& b) { return a.id < b.id; });
    // Maps are read whole in one pass, as many as the cache has room for at a
    // few records each; lists one by one.
    std::vector<ObjId> maps;
    std::size_t room = cached_ + 2 * kSmallObject < cache_limit_
                           ? (cache_limit_ - cached_ - 2 * kSmallObject) / 8
                           : 0;
    for (const auto& ref : refs) {
        if (ref.kind == ObjKind::List || maps.size() >= room) continue;
        const Object* object = lookup(ref.id);
        if (!object->complete && !object->probed) maps.push_back(ref.id);
    }
    maps.erase(std::unique(maps.begin(), maps.end()), maps.end());
    Object* last = nullptr;
    ObjId last_id = kRoot;
    const bool read = !maps.empty() && source_->objects_records(maps, [&](MapRecord&& record) {
        if (!last || last_id != record.obj) {
            last = lookup(record.obj);
            last_id = record.obj;
        }
        if (last->entries.try_emplace(std::move(record.key), MapEntry{record.op, record.value})
                .second)
            ++cached_;
    });
    if (read) {
        for (const ObjId id : maps) {
            Object* object = lookup(id);
            object->complete = object->probed = true;
        }
    } else if (!maps.empty()) {
        read_failed();
    }
    std::vector<ObjRef> held;
    for (const auto& ref : refs) {
        if (cached_ + 2 * kSmallObject >= cache_limit_) break;
        Object* object = lookup(ref.id);
        if (ref.kind == ObjKind::List) {
            load_elements(*object, ref.id);
            continue;
        }
        if (!object->complete && !object->probed && !probe(*object, ref.id)) continue;
        for (const auto& [key, entry] : object->entries)
            if (auto* inner = std::get_if<ObjRef>(&entry.value)) held.push_back(*inner);
    }
    return held;
}

void Document::load_elements(Object& object, ObjId id) const {
    if (object.elements_loaded) return;
    std::vector<ListRecord> records;
    if (!source_->list_records(id, records)) {
        read_failed();
        return;
    }
    object.elements_loaded = true;
    for (auto& record : records)
        object.elements.push_back(
            {record.elem, record.after, std::move(record.value), record.deleted});
    cached_ += records.size();
    order_elements(object.elements);
}

void Document::read_failed() const {
    if (depth_ > 0) read_failed_ = true;
}

void Document::trim() const {
    if (!source_ || depth_ > 0 || cached_ <= cache_limit_) return;
    // Everything cached is stored: dropping it all is the cheapest bound, and
    // the records in use are read again in one query each.
    objects_.clear();
    cached_ = 0;
    last_object_ = nullptr;
    last_id_ = ObjId{~0ull, ~0ull};
}

std::vector<std::string> Document::keys(ObjId map) const {
    std::vector<std::string> out;
    trim();
    Object* object = lookup(map);
    if (!object) return out;
    std::vector<MapRecord> records;
    if (!object->complete && !source_->map_records(map, 0, records)) read_failed();
    if (!object->complete && records.size() <= kSmallObject) {
        // Small enough to keep: the cached entries are never older than the
        // stored ones, and those of an open transaction are newer.
        for (auto& record : records)
            if (object->entries.try_emplace(record.key, MapEntry{record.op, record.value}).second)
                ++cached_;
        object->complete = object->probed = true;
    }
    if (object->complete) {
        for (const auto& [key, entry] : object->entries)
            if (!std::holds_alternative<Deleted>(entry.value)) out.push_back(key);
        std::sort(out.begin(), out.end());
        return out;
    }
    // A large map is listed from storage without being cached, with the
    // cached entries laid over it.
    for (const auto& record : records) {
        auto it = object->entries.find(record.key);
        const Value& value = it != object->entries.end() && it->second.op >= record.op
                                 ? it->second.value
                                 : record.value;
        if (!std::holds_alternative<Deleted>(value)) out.push_back(record.key);
    }
    auto stored = [&records](const std::string& key) {
        auto at =
            std::lower_bound(records.begin(), records.end(), key,
                             [](const MapRecord& r, const std::string& k) { return r.key < k; });
        return at != records.end() && at->key == key;
    };
    for (const auto& [key, entry] : object->entries)
        if (entry.op.counter != 0 && !std::holds_alternative<Deleted>(entry.value) && !stored(key))
            out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace host::crdt
