/*
 * Writes made through a Transaction take effect in the document at once, while undo steps record
 * how to take them back and which records they touched. Transactions nest by a depth count, and
 * only the end that brings it to zero decides the outcome. That end either rolls everything back,
 * or gathers the touched records into one Change, offers it to the sink and, once accepted, notes
 * it in the journal.
 */
#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>

#include "host/core/document/crdt.h"

// Transactions: the write handle, and the undo steps that let the outermost
// transaction apply its writes all together or not at all.

namespace host::crdt {

namespace {

Value to_value(Scalar scalar) {
    return std::visit([](auto&& v) -> Value { return Value(std::move(v)); }, std::move(scalar));
}

// A record's place (its object and key) for a set of those a transaction wrote.
struct RecordHash {
    std::size_t operator()(const std::pair<ObjId, std::string_view>& place) const {
        const std::size_t obj = std::hash<std::uint64_t>()(
            place.first.counter * 0x9e3779b97f4a7c15ull ^ place.first.actor);
        return obj ^ (std::hash<std::string_view>()(place.second) + 0x9e3779b9 + (obj << 6));
    }
};

}  // namespace

// ---- Transaction -------------------------------------------------------------

Transaction::Transaction(Document& doc) : doc_(&doc) {
    doc_->begin();
}

// The moved-from handle counts as finished, so one begin is still matched by exactly one end.
Transaction::Transaction(Transaction&& other) noexcept : doc_(other.doc_), done_(other.done_) {
    other.done_ = true;
}

// Leaving without commit, even from a nested transaction, makes the outermost one fail as well.
Transaction::~Transaction() {
    if (!done_) (void)doc_->end(false);
}

ObjId Transaction::ensure_map(ObjId parent, std::string_view key) {
    if (auto id = doc_->get_map(parent, key)) return *id;
    return doc_->write_object(parent, key, ObjKind::Map, true);
}

ObjId Transaction::ensure_list(ObjId parent, std::string_view key) {
    if (auto id = doc_->get_list(parent, key)) return *id;
    return doc_->write_object(parent, key, ObjKind::List, true);
}

ObjId Transaction::put_map(ObjId parent, std::string_view key) {
    return doc_->write_object(parent, key, ObjKind::Map, false);
}

ObjId Transaction::put_list(ObjId parent, std::string_view key) {
    return doc_->write_object(parent, key, ObjKind::List, false);
}

void Transaction::put(ObjId map, std::string_view key, Scalar value) {
    doc_->write_map(map, key, to_value(std::move(value)));
}

void Transaction::remove(ObjId map, std::string_view key) {
    if (doc_->contains(map, key)) doc_->write_map(map, key, Deleted{});
}

OpId Transaction::push(ObjId list, Scalar value) {
    Document::Object& object = doc_->object(list, ObjKind::List);
    doc_->load_elements(object, list);
    ListRecord record;
    record.list = list;
    // The elements include removed ones, so the new item may be anchored to a removed last item;
    // kHead serves an empty list. Without the load above, back() could miss stored items.
    record.after = !object.elements.empty() ? object.elements.back().id : kHead;
    record.elem = doc_->next_op();
    record.value = to_value(std::move(value));
    doc_->join(record, true);
    return record.elem;
}

void Transaction::remove_item(ObjId list, OpId elem) {
    Document::Object* object = doc_->lookup(list);
    if (!object) return;
    doc_->load_elements(*object, list);
    for (const auto& element : object->elements) {
        if (element.id != elem) continue;
        if (element.deleted) return;
        // Anchor and value are repeated unchanged and only the flag differs, so the item keeps its
        // place in the list.
        ListRecord record{list, element.id, element.after, element.value, true};
        doc_->join(record, true);
        return;
    }
}

host::Status Transaction::commit() {
    if (done_) return host::Error{"transaction already finished"};
    // Set before end runs, so that after a failed commit the destructor does not end the
    // transaction a second time.
    done_ = true;
    return doc_->end(true);
}

// ---- Document ----------------------------------------------------------------

void Document::begin() {
    if (depth_ == 0) trim();
    // Only the outermost begin resets this state; a nested reset would lose the outer
    // transaction's undo steps.
    if (depth_++ == 0) {
        clear_undo();
        poisoned_ = false;
        read_failed_ = false;
        clock_before_ = clock_;
        merged_ = false;
    }
}

// With an outer and an inner transaction open, depth_ is 2. Dropping the inner one poisons the
// nest and returns ok at depth 1; the outer commit then reaches 0, rolls back and reports the
// error. Ok from an inner commit therefore does not mean that anything was stored.
host::Status Document::end(bool commit) {
    if (!commit) poisoned_ = true;
    if (--depth_ > 0) return host::ok_status();
    if (poisoned_) {
        rollback();
        return host::Error{"the transaction was abandoned; nothing was written"};
    }
    if (read_failed_) {
        // Writes decided on records that could not be read might undo them.
        rollback();
        return host::Error{"The mail document could not be read; nothing was written."};
    }
    // The current state of every record the transaction touched.
    Change change;
    {
        // Each record once: a record written again since has a step of its own.
        // The keys are those the steps hold, so the look-up copies none.
        std::unordered_set<std::pair<ObjId, std::string_view>, RecordHash> seen_keys;
        seen_keys.reserve(map_undo_.size());
        change.maps.reserve(map_undo_.size());
        for (const MapUndo& undo : map_undo_) {
            if (!seen_keys.insert({undo.obj, undo.key}).second) continue;
            // The entry's present state is taken, since the step holds the older one. at() throws
            // for a missing object or entry, so both must stay in memory until the steps are
            // cleared.
            const MapEntry& entry = objects_.at(undo.obj).entries.at(undo.key);
            change.maps.push_back({undo.obj, undo.key, entry.op, entry.value});
        }
    }
    std::set<std::pair<ObjId, OpId>> seen_elems;
    for (const ListUndo& undo : list_undo_) {
        if (!seen_elems.insert({undo.obj, undo.elem}).second) continue;
        for (const auto& e : objects_.at(undo.obj).elements)
            if (e.id == undo.elem)
                change.lists.push_back({undo.obj, e.id, e.after, e.value, e.deleted});
    }
    // The undo steps are still held here, because a refusal by the sink must take the writes back
    // out of memory.
    if (sink_ && !change.empty()) {
        host::Status stored = sink_(change);
        if (!stored) {
            rollback();
            return stored;
        }
    }
    clear_undo();
    // After a merge the journal drops its entries, so a reader at an older revision gets no list
    // of objects and has to read everything.
    if (merged_ && !change.empty())
        journal_.note_everything();
    else
        journal_.note(change);
    merged_ = false;
    return host::ok_status();
}

// Order matters when one record was written twice: going from A to B to C leaves steps holding A
// and then B. Undoing the later step first ends at A; the other order would end at B.
void Document::rollback() {
    // Map and list steps touch different records: each kind is undone newest
    // first on its own.
    for (auto it = map_undo_.rbegin(); it != map_undo_.rend(); ++it) {
        Object& target = objects_.at(it->obj);
        if (it->before)
            target.entries.insert_or_assign(it->key, *it->before);
        else
            target.entries.erase(it->key);
    }
    for (auto it = list_undo_.rbegin(); it != list_undo_.rend(); ++it) {
        Object& target = objects_.at(it->obj);
        auto element = std::find_if(target.elements.begin(), target.elements.end(),
                                    [&](const Element& e) { return e.id == it->elem; });
        if (element == target.elements.end()) continue;
        if (it->before)
            *element = *it->before;
        else
            target.elements.erase(element);
    }
    clear_undo();
    clock_ = clock_before_;
}

// clear() keeps a vector's capacity, so the swap with an empty one is what gives back the memory
// of a large transaction.
void Document::clear_undo() {
    map_undo_.clear();
    list_undo_.clear();
    if (map_undo_.capacity() > kKeptUndo) std::vector<MapUndo>().swap(map_undo_);
    if (list_undo_.capacity() > kKeptUndo) std::vector<ListUndo>().swap(list_undo_);
}

}  // namespace host::crdt
