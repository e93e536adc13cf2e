#pragma once

// The host's CRDT document: nested maps and lists holding booleans, integers and
// texts, changed inside transactions.
//
// Every write is one record stamped with an operation id: a Lamport counter and
// the id of the replica (actor) that made it. A map key holds the record with
// the greatest operation id (a deletion is a record too, so deletions merge like
// writes); a list element is identified by its operation id, remembers the
// element it was inserted after, and is deleted by a tombstone flag. Merging is
// a record-by-record join (greatest id wins, deletion flags are or-ed), so two
// replicas that exchange their records converge whatever the order, and merging
// the same records twice changes nothing.

#include <QString>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "host/core/result.h"

namespace host::crdt {

struct OpId {
    std::uint64_t counter = 0;
    std::uint64_t actor = 0;
    auto operator<=>(const OpId&) const = default;
};

// An object is named by the operation that created it, or, when it was
// created by ensure_map or ensure_list, by its place (parent, key and kind), so
// that replicas that create the same container independently share it. The
// root map is {0, 0}.
using ObjId = OpId;
inline constexpr ObjId kRoot{};
// The position before the first element of a list.
inline constexpr OpId kHead{};

enum class ObjKind : std::uint8_t { Map = 1, List = 2 };

struct ObjRef {
    ObjKind kind = ObjKind::Map;
    ObjId id;
    bool operator==(const ObjRef&) const = default;
};

// A stored value. Deleted marks a map key whose last write removed it.
struct Deleted {
    bool operator==(const Deleted&) const = default;
};
using Value = std::variant<Deleted, bool, std::int64_t, std::string, ObjRef>;
// What a caller may write at a key or append to a list.
using Scalar = std::variant<bool, std::int64_t, std::string>;

// The id of the object that ensure_map/ensure_list create at parent/key.
ObjId place_id(ObjId parent, std::string_view key, ObjKind kind);
// place_id for many keys of one parent, which is hashed once.
class PlaceIds {
  public:
    PlaceIds(ObjId parent, ObjKind kind);
    ObjId operator()(std::string_view key) const;

  private:
    std::uint64_t prefix_;
};

// One key of one map, as last written.
struct MapRecord {
    ObjId obj;
    std::string key;
    OpId op;
    Value value;
    bool operator==(const MapRecord&) const = default;
};

// One element of one list.
struct ListRecord {
    ObjId list;
    OpId elem;
    OpId after;
    Value value;
    bool deleted = false;
    bool operator==(const ListRecord&) const = default;
};

// What a transaction wrote, or a replica's whole state: the unit of merging and
// of persistence.
struct Change {
    std::vector<MapRecord> maps;
    std::vector<ListRecord> lists;
    bool empty() const { return maps.empty() && lists.empty(); }
};

struct ListItem {
    OpId id;
    Value value;
};

// Which objects the committed writes of a document touched, so that a reader
// keeping something derived from the document (the window's mailbox) redoes
// only what changed instead of reading the whole document again.
class Journal {
  public:
    // Objects kept at most; past that they are forgotten and every reader
    // from before reads everything.
    static constexpr std::size_t kLimit = 50000;

    // Advances with every committed transaction or merge that changed anything.
    std::uint64_t revision() const { return revision_; }
    // One committed transaction wrote into these objects.
    void note(const Change& change);
    // A change the journal does not describe (a merge): every reader from
    // before reads everything.
    void note_everything();
    // The objects written after `revision` (ids may repeat), or none when the
    // journal cannot tell and the reader must read everything.
    std::optional<std::vector<ObjId>> since(std::uint64_t revision) const;

  private:
    struct Entry {
        std::uint64_t revision;
        ObjId obj;
    };
    std::uint64_t revision_ = 0;
    // A reader at this revision or before must read everything.
    std::uint64_t floor_ = 0;
    std::vector<Entry> entries_;
};

class Document;

// Where a document keeps the records it does not hold in memory (the host's
// database). A document with a source reads records by key when asked and
// keeps only a bounded cache of them, so a large document opens at once. Every
// call returns false when the records could not be read.
class Source {
  public:
    virtual ~Source() = default;
    // The record at obj/key, none when nothing is stored there.
    virtual bool map_record(ObjId obj, std::string_view key, std::optional<MapRecord>& out) = 0;
    // The records of obj in ascending byte order of the key; at most limit of
    // them when limit is not zero.
    virtual bool map_records(ObjId obj, std::size_t limit, std::vector<MapRecord>& out) = 0;
    // The same, one record at a time, for a map too large to hold at once.
    virtual bool each_map_record(ObjId obj, const std::function<void(MapRecord&&)>& each) = 0;
    // Every record of each of the objects (in ascending order of id), in
    // storage order: for objects stored near each other, in one pass.
    virtual bool objects_records(const std::vector<ObjId>& objs,
                                 const std::function<void(MapRecord&&)>& each) = 0;
    // Every element of the list, tombstones included, in any order.
    virtual bool list_records(ObjId list, std::vector<ListRecord>& out) = 0;
    // Every stored record.
    virtual bool everything(Change& out) = 0;
    // Brackets many reads in a row, so that they share one look at the store.
    virtual void begin_reads() {}
    virtual void end_reads() {}
};

// A write handle. Transactions nest: an inner one joins the outermost, and only
// the outermost commit applies the writes to storage. A transaction destroyed
// without commit (or a nested one left uncommitted) undoes every write of the
// outermost transaction.
class Transaction {
  public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    // The map or list at key, created (replacing any other value) when the key
    // holds no object of that kind. The object is named by its place, so that
    // replicas creating it independently merge their contents into one object.
    ObjId ensure_map(ObjId parent, std::string_view key);
    ObjId ensure_list(ObjId parent, std::string_view key);
    // A fresh empty object at key, replacing whatever was there.
    ObjId put_map(ObjId parent, std::string_view key);
    ObjId put_list(ObjId parent, std::string_view key);
    void put(ObjId map, std::string_view key, Scalar value);
    // Deletes the key; nothing happens when it holds nothing.
    void remove(ObjId map, std::string_view key);
    // Appends after the last element; returns the new element's id.
    OpId push(ObjId list, Scalar value);
    // Deletes one element; nothing happens when it is gone already.
    void remove_item(ObjId list, OpId elem);

    // Applies the writes (outermost only: earlier nested commits just return
    // success). On a storage failure every write is undone and the error returned.
    host::Status commit();

    Document& document() { return *doc_; }

  private:
    friend class Document;
    explicit Transaction(Document& doc);
    Document* doc_;
    bool done_ = false;
};

class Document {
  public:
    // Called once per committed outermost transaction or merge with the records
    // it wrote; an error undoes them in memory.
    using Sink = std::function<host::Status(const Change&)>;

    // A fresh replica with a random actor id (or the one given).
    explicit Document(std::optional<std::uint64_t> actor = std::nullopt);
    // A replica whose records are stored in source; clock is the greatest
    // operation counter stored there.
    Document(std::uint64_t actor, std::unique_ptr<Source> source, std::uint64_t clock);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    std::uint64_t actor() const { return actor_; }
    void set_sink(Sink sink) { sink_ = std::move(sink); }

    // Reads see the writes of an open transaction.
    // The value at key, none when absent or deleted.
    std::optional<Value> get(ObjId map, std::string_view key) const;
    // The same without a copy; valid until the next read or write.
    const Value* find_value(ObjId map, std::string_view key) const;
    std::optional<ObjId> get_map(ObjId map, std::string_view key) const;
    std::optional<ObjId> get_list(ObjId map, std::string_view key) const;
    std::optional<bool> get_bool(ObjId map, std::string_view key) const;
    std::optional<std::string> get_text(ObjId map, std::string_view key) const;
    bool contains(ObjId map, std::string_view key) const { return get(map, key).has_value(); }
    // Present keys in ascending byte order.
    std::vector<std::string> keys(ObjId map) const;
    // Present (not deleted) elements in list order.
    std::vector<ListItem> items(ObjId list) const;
    // A hint for a caller about to look at many keys of one map: reads the
    // records at map/key for each key, the objects they hold and the objects
    // those hold, in the order they are stored, as far as the cache has room.
    // Changes nothing that a read returns; does nothing without a source.
    void prefetch(ObjId map, std::vector<std::string> keys) const;
    // Calls visit(i) once for each index of keys, for a caller that looks at
    // map/keys[i] and what it holds: in the order the records are stored, batch
    // by batch read ahead, so that a visit of most of a large document reads
    // each stored page about once. The order is unspecified; visit reads the
    // document and must not write to it.
    void visit_in_storage_order(ObjId map, const std::vector<std::string>& keys,
                                const std::function<void(std::size_t)>& visit) const;

    // Calls each(record) once for every key written in each of the maps named
    // (a deleted key's record holds Deleted), with what a read of it gives: for
    // a caller that reads most of a large document once. Stored records are
    // read in one pass in the order they are stored and are not kept in the
    // cache. each must not read or write the document. False when the records
    // could not be read.
    bool read_maps(std::vector<ObjId> maps,
                   const std::function<void(const MapRecord&)>& each) const;

    // For a caller that has just read (read_maps) that nothing is stored at
    // map/key for each key and that the maps named hold no records: inside an
    // open transaction, the cache remembers so, and the writes that follow
    // ask the store nothing about them. What the cache holds already stays.
    // Does nothing outside a transaction (the cache may be dropped there) or
    // without a source.
    void note_absent(ObjId map, const std::vector<std::string>& keys,
                     const std::vector<ObjId>& empty_maps) const;

    // Opens another replica over the same stored records with a connection of
    // its own, for reading on another thread while this one goes on (its reads
    // see what was committed when they run); none without storage. The opener
    // holds only where the records are, so it may be copied to that thread.
    using ReaderOpener = std::function<std::unique_ptr<Document>()>;
    void set_reader_opener(ReaderOpener opener) { reader_opener_ = std::move(opener); }
    const ReaderOpener& reader_opener() const { return reader_opener_; }

    Transaction transaction() { return Transaction(*this); }
    bool in_transaction() const { return depth_ > 0; }

    // Joins another replica's records (a change or a whole state); runs as one
    // transaction of its own and returns the records that changed this replica.
    host::Result<Change> merge(const Change& change);
    // Every record, for sending the whole state to another replica.
    Change state() const;
    // A text form of the visible document for comparing replicas in tests.
    std::string dump() const;

    // For loading from storage: joins records without a transaction or sink.
    void load(const MapRecord& record);
    void load(const ListRecord& record);
    std::uint64_t clock() const { return clock_; }
    const Journal& journal() const { return journal_; }
    // How many records a document with a source keeps in memory at most between
    // transactions (a transaction keeps every record it touched until it ends).
    static constexpr std::size_t kCacheLimit = 20000;
    void set_cache_limit(std::size_t limit) { cache_limit_ = limit; }
    std::size_t cache_limit() const { return cache_limit_; }
    // Records held in memory now, for tests and benchmarks.
    std::size_t cached_records() const { return cached_; }

  private:
    friend class Transaction;

    struct MapEntry {
        OpId op;
        Value value;
    };
    struct Element {
        OpId id;
        OpId after;
        Value value;
        bool deleted = false;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>()(key);
        }
    };
    struct Object {
        ObjKind kind = ObjKind::Map;
        // With a source, a cache: a key that is known to hold nothing stored
        // has an entry of operation {0, 0} holding Deleted.
        std::unordered_map<std::string, MapEntry, KeyHash, std::equal_to<>> entries;
        std::vector<Element> elements;  // list order, tombstones included
        // Whether entries (elements) holds every stored record of the object.
        bool complete = true;
        bool elements_loaded = true;
        // Whether the first records were read: a small object is then complete.
        bool probed = false;
    };
    struct OpIdHash {
        std::size_t operator()(const OpId& id) const {
            return std::hash<std::uint64_t>()(id.counter * 0x9e3779b97f4a7c15ull ^ id.actor);
        }
    };
    // One undo step: the state of a record before the transaction touched it.
    // Map and list steps are kept apart, each no larger than it must be: a
    // transaction over a whole folder takes several of them per message.
    struct MapUndo {
        ObjId obj;
        std::string key;
        std::optional<MapEntry> before;
    };
    struct ListUndo {
        ObjId obj;
        OpId elem;
        std::optional<Element> before;
    };
    // Undo steps kept allocated between transactions; a larger transaction's
    // go back to the allocator once it ends, rather than stay held for good.
    static constexpr std::size_t kKeptUndo = 4096;

    // An object of at most this many records is read whole on its first lookup
    // (a message's entry is one query); a larger one is read key by key.
    static constexpr std::size_t kSmallObject = 64;

    OpId next_op();
    // The object with that id, made (to be read from the source) when there is
    // a source; null without one when it does not exist.
    Object* lookup(ObjId id) const;
    const Object* find(ObjId id) const;
    Object& object(ObjId id, ObjKind kind);
    // The stored entry at obj/key (read from the source when not cached), or
    // null when nothing was ever written there.
    MapEntry* entry(Object& object, ObjId id, std::string_view key) const;
    // Reads the first records of an object: all of a small one.
    bool probe(Object& object, ObjId id) const;
    // Reads whole the objects named, in storage order; returns those they hold.
    std::vector<ObjRef> read_objects(std::vector<ObjRef> refs) const;
    void load_elements(Object& object, ObjId id) const;
    void read_failed() const;
    // Drops the cache when it outgrew its limit, outside transactions.
    void trim() const;
    void write_map(ObjId obj, std::string_view key, Value value);
    ObjId write_object(ObjId parent, std::string_view key, ObjKind kind, bool by_place);
    bool join(const MapRecord& record, bool undoable);
    bool join(const ListRecord& record, bool undoable);
    static void order_elements(std::vector<Element>& elements);
    void observe(OpId op);
    void begin();
    host::Status end(bool commit);
    void rollback();
    void clear_undo();

    std::uint64_t actor_;
    std::uint64_t clock_ = 0;
    // Every object without a source; the cached ones with a source.
    mutable std::unordered_map<ObjId, Object, OpIdHash> objects_;
    std::unique_ptr<Source> source_;
    ReaderOpener reader_opener_;
    mutable std::size_t cached_ = 0;
    std::size_t cache_limit_ = kCacheLimit;
    // A read of the source failed during the open transaction.
    mutable bool read_failed_ = false;
    Sink sink_;
    Journal journal_;
    // The open transaction merged another replica's records.
    bool merged_ = false;
    // The open transaction.
    int depth_ = 0;
    bool poisoned_ = false;
    std::vector<MapUndo> map_undo_;
    std::vector<ListUndo> list_undo_;
    std::uint64_t clock_before_ = 0;
    // The object last looked up: readers and loading touch one object many
    // times in a row. Objects are removed only by trim, which forgets it; the
    // map's nodes never move.
    mutable ObjId last_id_{~0ull, ~0ull};
    mutable Object* last_object_ = nullptr;
};

}  // namespace host::crdt
