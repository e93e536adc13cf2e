/*
 * Keeps maps and lists as records stamped with operation ids, so that records from several writers
 * can be joined late or more than once. Local map writes, loads and merges all end in join, which
 * decides whether a record changes anything, notes how to undo it and moves the clock past it.
 * Reads call trim first and then look the object up, filling it from the source when there is one.
 * Lookups share a one-object cache, so a pointer into an object must not be held across another
 * read. Records carry deletions too, and state hands them out along with the live values.
 */
#include "host/core/document/crdt.h"

#include <QRandomGenerator>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

namespace host::crdt {

namespace {

// Objects nest only so deep when printed; nothing the mail store writes comes close.
constexpr int kMaxDumpDepth = 64;

}  // namespace

namespace {

// 64-bit FNV-1a over the parent id, the kind and the key: stable everywhere.
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;

std::uint64_t mix(std::uint64_t hash, std::uint8_t byte) {
    // Join recomputes place ids and compares them with the ids inside records, so any change to
    // this hash would make it refuse references that were written earlier.
    return (hash ^ byte) * 0x100000001b3ull;
}

// Hashes the part that all keys of one parent share, which lets PlaceIds do it once and add only
// the key for each id. Shifting takes the words lowest byte first, whatever the machine's byte
// order.
std::uint64_t place_prefix(ObjId parent, ObjKind kind) {
    std::uint64_t hash = kFnvBasis;
    for (std::uint64_t word : {parent.counter, parent.actor})
        for (int i = 0; i < 8; ++i)
            hash = mix(hash, std::uint8_t(word >> (8 * i)));
    return mix(hash, std::uint8_t(kind));
}

ObjId place_of(std::uint64_t hash, std::string_view key) {
    for (char c : key)
        hash = mix(hash, std::uint8_t(c));
    // Counter 0 keeps these ids apart from ids made by a write, whose counter starts at 1. A hash
    // of 0 becomes 1, so the pair {0, 0} never comes out.
    return ObjId{0, hash == 0 ? 1 : hash};
}

}  // namespace

ObjId place_id(ObjId parent, std::string_view key, ObjKind kind) {
    return place_of(place_prefix(parent, kind), key);
}

PlaceIds::PlaceIds(ObjId parent, ObjKind kind) : prefix_(place_prefix(parent, kind)) {}

ObjId PlaceIds::operator()(std::string_view key) const {
    return place_of(prefix_, key);
}

// ---- Document ----------------------------------------------------------------

Document::Document(std::optional<std::uint64_t> actor) {
    actor_ = actor ? *actor : 0;
    // An actor of 0 counts as not given, even when the caller passed it, and the draw repeats
    // until it is nonzero.
    while (actor_ == 0)
        actor_ = QRandomGenerator::global()->generate64();
    objects_[kRoot].kind = ObjKind::Map;
}

// Creates no root object: lookup makes one on first use and marks it incomplete. The clock must be
// no lower than the highest counter in the source, because a write stamped lower than a stored
// entry loses to it in join.
Document::Document(std::uint64_t actor, std::unique_ptr<Source> source, std::uint64_t clock)
    : actor_(actor), clock_(clock), source_(std::move(source)) {}

OpId Document::next_op() {
    return OpId{++clock_, actor_};
}

void Document::observe(OpId op) {
    // After a record with counter 9 joins a document whose clock is 4, the next local write gets
    // 10 and so wins over what it has seen.
    clock_ = std::max(clock_, op.counter);
}

// Const for callers, yet it may add to the cache. With a source it never returns null: even an id
// nobody wrote gets an empty object marked as not fully read. Without one, an unknown id is null
// and the cached object stays as it was.
Document::Object* Document::lookup(ObjId id) const {
    if (last_object_ && last_id_ == id) return last_object_;
    auto it = objects_.find(id);
    if (it == objects_.end()) {
        // With a source, every object may have stored records: it is read
        // when looked into.
        if (!source_) return nullptr;
        it = objects_.try_emplace(id).first;
        it->second.complete = it->second.elements_loaded = false;
        ++cached_;
    }
    last_id_ = id;
    last_object_ = &it->second;
    return last_object_;
}

const Document::Object* Document::find(ObjId id) const {
    return lookup(id);
}

// The kind matters only when the object is created here; an object already present keeps its own.
// Without a source, memory holds everything and the new object is complete at once; with one,
// stored records may still have to be read.
Document::Object& Document::object(ObjId id, ObjKind kind) {
    if (last_object_ && last_id_ == id) return *last_object_;
    auto [it, inserted] = objects_.try_emplace(id);
    if (inserted) {
        it->second.kind = kind;
        it->second.complete = it->second.elements_loaded = !source_;
        ++cached_;
    }
    // The map's nodes never move; only trim removes objects, and it forgets this one.
    last_id_ = id;
    last_object_ = &it->second;
    return it->second;
}

// The pointer leads into the cached object, so it holds only until the next read, which may trim
// that object away, or the next write to the key. Callers that keep the value take a copy through
// get.
const Value* Document::find_value(ObjId map, std::string_view key) const {
    trim();
    Object* object = lookup(map);
    if (!object) return nullptr;
    const MapEntry* found = entry(*object, map, key);
    if (!found || std::holds_alternative<Deleted>(found->value)) return nullptr;
    return &found->value;
}

std::optional<Value> Document::get(ObjId map, std::string_view key) const {
    if (const Value* value = find_value(map, key)) return *value;
    return std::nullopt;
}

std::optional<ObjId> Document::get_map(ObjId map, std::string_view key) const {
    // get_if accepts a null pointer and returns null, so an absent key, a deleted one and a value
    // of another type all end as nullopt here and in the getters below.
    auto* ref = std::get_if<ObjRef>(find_value(map, key));
    if (!ref || ref->kind != ObjKind::Map) return std::nullopt;
    return ref->id;
}

std::optional<ObjId> Document::get_list(ObjId map, std::string_view key) const {
    auto* ref = std::get_if<ObjRef>(find_value(map, key));
    if (!ref || ref->kind != ObjKind::List) return std::nullopt;
    return ref->id;
}

std::optional<bool> Document::get_bool(ObjId map, std::string_view key) const {
    if (auto* flag = std::get_if<bool>(find_value(map, key))) return *flag;
    return std::nullopt;
}

std::optional<std::string> Document::get_text(ObjId map, std::string_view key) const {
    if (auto* text = std::get_if<std::string>(find_value(map, key))) return *text;
    return std::nullopt;
}

std::vector<ListItem> Document::items(ObjId list) const {
    std::vector<ListItem> out;
    trim();
    Object* object = lookup(list);
    if (!object) return out;
    load_elements(*object, list);
    // Deleted elements stay in the object, since later elements may name them as predecessor; they
    // are only left out of the result.
    for (const auto& element : object->elements)
        if (!element.deleted) out.push_back({element.id, element.value});
    return out;
}

void Document::write_map(ObjId obj, std::string_view key, Value value) {
    MapRecord record{obj, std::string(key), next_op(), std::move(value)};
    join(record, true);
}

ObjId Document::write_object(ObjId parent, std::string_view key, ObjKind kind, bool by_place) {
    const OpId op = next_op();
    // By place, two writers that create the same key with the same kind under the same parent get
    // the same id, so what each puts inside comes together. Otherwise the id is the operation
    // itself, and the later creation replaces the earlier one.
    const ObjId id = by_place ? place_id(parent, key, kind) : op;
    MapRecord record{parent, std::string(key), op, ObjRef{kind, id}};
    join(record, true);
    return id;
}

bool Document::join(const MapRecord& record, bool undoable) {
    // A write always comes after the object it writes into, and an object is
    // named by the write that created it or by its place: this keeps hostile
    // input from nesting an object in itself.
    if (record.op <= record.obj || record.op.counter == 0) return false;
    if (auto* ref = std::get_if<ObjRef>(&record.value);
        ref && ref->id != record.op && ref->id != place_id(record.obj, record.key, ref->kind))
        return false;
    Object& target = object(record.obj, ObjKind::Map);
    MapEntry* current = entry(target, record.obj, record.key);
    // The highest operation id wins, and an equal one is the same write seen again. A deletion is
    // an entry like any other, so an older write that arrives after it cannot bring the key back.
    if (current && current->op >= record.op) return false;
    if (undoable) {
        // Taken before the entry changes; an empty before means the key was not there.
        map_undo_.push_back({record.obj, record.key, std::nullopt});
        if (current) map_undo_.back().before = *current;
    }
    if (current) {
        *current = MapEntry{record.op, record.value};
    } else {
        target.entries.emplace(record.key, MapEntry{record.op, record.value});
        ++cached_;
    }
    if (auto* ref = std::get_if<ObjRef>(&record.value)) {
        // Created without taking the place of the cached object: the next
        // record usually goes into the same parent.
        auto [child, inserted] = objects_.try_emplace(ref->id);
        if (inserted) {
            child->second.kind = ref->kind;
            child->second.complete = child->second.elements_loaded = !source_;
            ++cached_;
        }
    }
    observe(record.op);
    return true;
}

bool Document::join(const ListRecord& record, bool undoable) {
    if (record.elem.counter == 0 || record.elem <= record.list || record.elem <= record.after)
        return false;
    // List elements hold plain values only. Deletion is told by the record's flag, not by a
    // Deleted value.
    if (std::holds_alternative<ObjRef>(record.value) ||
        std::holds_alternative<Deleted>(record.value))
        return false;
    Object& target = object(record.list, ObjKind::List);
    load_elements(target, record.list);
    auto it = std::find_if(target.elements.begin(), target.elements.end(),
                           [&](const Element& e) { return e.id == record.elem; });
    if (it != target.elements.end()) {
        // For a known element the one possible change is from live to deleted. A repeated insert,
        // or an insert arriving after its deletion, changes nothing.
        if (it->deleted || !record.deleted) return false;
        if (undoable) list_undo_.push_back({record.list, record.elem, *it});
        it->deleted = true;
        observe(record.elem);
        return true;
    }
    if (undoable) list_undo_.push_back({record.list, record.elem, std::nullopt});
    // Appending after the last element needs no reordering, unless an element
    // that arrived earlier was waiting for this one as its predecessor.
    const bool waited_for = std::any_of(target.elements.begin(), target.elements.end(),
                                        [&](const Element& e) { return e.after == record.elem; });
    const bool at_end =
        !waited_for && (target.elements.empty() ? record.after == kHead
                                                : target.elements.back().id == record.after &&
                                                      record.elem > target.elements.back().id);
    target.elements.push_back({record.elem, record.after, record.value, record.deleted});
    ++cached_;
    if (!at_end) order_elements(target.elements);
    observe(record.elem);
    return true;
}

// List order is a function of the set of elements: each element follows the
// one it was inserted after, and elements inserted after the same one stand
// newest first. Elements whose predecessor is unknown hang off the head.
void Document::order_elements(std::vector<Element>& elements) {
    std::map<OpId, std::vector<std::size_t>> children;
    std::set<OpId> ids;
    for (const auto& element : elements)
        ids.insert(element.id);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const OpId parent = ids.count(elements[i].after) ? elements[i].after : kHead;
        children[parent].push_back(i);
    }
    for (auto& [parent, list] : children)
        std::sort(list.begin(), list.end(),
                  [&](std::size_t a, std::size_t b) { return elements[a].id > elements[b].id; });
    std::vector<Element> ordered;
    ordered.reserve(elements.size());
    std::vector<OpId> stack{kHead};
    bool first = true;
    while (!stack.empty()) {
        const OpId at = stack.back();
        stack.pop_back();
        // The first item popped is the head, which stands for no element.
        if (!first) {
            auto index = std::find_if(elements.begin(), elements.end(),
                                      [&](const Element& e) { return e.id == at; });
            ordered.push_back(*index);
        }
        first = false;
        auto kids = children.find(at);
        if (kids == children.end()) continue;
        // Kids are sorted newest first and pushed from the back, so the newest ends on top of the
        // stack and is visited next, followed by its own descendants.
        for (auto it = kids->second.rbegin(); it != kids->second.rend(); ++it)
            stack.push_back(elements[*it].id);
    }
    elements = std::move(ordered);
}

// Joins without undo entries, and a record that is refused or outdated is dropped without a word
// to the caller.
void Document::load(const MapRecord& record) {
    journal_.note_everything();
    join(record, false);
}

void Document::load(const ListRecord& record) {
    journal_.note_everything();
    join(record, false);
}

// Returns just the records that changed something, so merging the same change again gives an empty
// result. If the commit fails, the caller gets its error and not the list.
host::Result<Change> Document::merge(const Change& change) {
    Transaction tx(*this);
    merged_ = true;
    Change applied;
    for (const auto& record : change.maps)
        if (join(record, true)) applied.maps.push_back(record);
    for (const auto& record : change.lists) {
        if (!join(record, true)) continue;
        ListRecord stored = record;
        // A deletion joined into an existing element keeps the element's own fields.
        for (const auto& e : objects_.at(record.list).elements)
            if (e.id == record.elem) stored = {record.list, e.id, e.after, e.value, e.deleted};
        applied.lists.push_back(stored);
    }
    host::Status stored = tx.commit();
    if (!stored) return host::Error{stored.error()};
    return applied;
}

Change Document::state() const {
    Change change;
    if (source_) {
        if (!source_->everything(change)) read_failed();
        // Outside a transaction the store holds every record; inside, the
        // records the transaction touched are newer in memory.
        for (const MapUndo& undo : map_undo_) {
            // Relies on objects touched in the open transaction staying in memory, since at()
            // throws for a missing one. A key written twice appears twice in the undo list; the
            // second pass just replaces the record with the same current entry.
            const MapEntry& now = objects_.at(undo.obj).entries.at(undo.key);
            MapRecord record{undo.obj, undo.key, now.op, now.value};
            auto at = std::find_if(change.maps.begin(), change.maps.end(), [&](const auto& r) {
                return r.obj == undo.obj && r.key == undo.key;
            });
            if (at == change.maps.end())
                change.maps.push_back(std::move(record));
            else
                *at = std::move(record);
        }
        for (const ListUndo& undo : list_undo_) {
            const Object& target = objects_.at(undo.obj);
            for (const auto& e : target.elements) {
                if (e.id != undo.elem) continue;
                ListRecord record{undo.obj, e.id, e.after, e.value, e.deleted};
                auto at = std::find_if(
                    change.lists.begin(), change.lists.end(),
                    [&](const auto& r) { return r.list == undo.obj && r.elem == e.id; });
                if (at == change.lists.end())
                    change.lists.push_back(std::move(record));
                else
                    *at = std::move(record);
            }
        }
        return change;
    }
    // Deleted entries and elements are included, so whoever merges this state learns of the
    // deletions as well.
    for (const auto& [id, object] : objects_) {
        for (const auto& [key, entry] : object.entries)
            change.maps.push_back({id, key, entry.op, entry.value});
        for (const auto& e : object.elements)
            change.lists.push_back({id, e.id, e.after, e.value, e.deleted});
    }
    return change;
}

namespace {

nlohmann::ordered_json dump_value(const Document& doc, const Value& value, int depth);

nlohmann::ordered_json dump_object(const Document& doc, const ObjRef& ref, int depth) {
    // The root is depth 0, so objects down to depth 64 are printed and anything deeper becomes
    // this mark.
    if (depth > kMaxDumpDepth) return "…";
    if (ref.kind == ObjKind::List) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& item : doc.items(ref.id))
            out.push_back(dump_value(doc, item.value, depth + 1));
        return out;
    }
    auto out = nlohmann::ordered_json::object();
    for (const auto& key : doc.keys(ref.id))
        out[key] = dump_value(doc, *doc.get(ref.id, key), depth + 1);
    return out;
}

nlohmann::ordered_json dump_value(const Document& doc, const Value& value, int depth) {
    if (auto* flag = std::get_if<bool>(&value)) return *flag;
    if (auto* number = std::get_if<std::int64_t>(&value)) return *number;
    if (auto* text = std::get_if<std::string>(&value)) return *text;
    if (auto* ref = std::get_if<ObjRef>(&value)) return dump_object(doc, *ref, depth);
    return nullptr;
}

}  // namespace

std::string Document::dump() const {
    // Compact text on one line. Text that is not valid UTF-8 gets replacement characters, where
    // the library's default handler would throw.
    return dump_object(*this, ObjRef{ObjKind::Map, kRoot}, 0)
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace host::crdt
