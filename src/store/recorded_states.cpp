#include "store/recorded_states.h"

#include <string_view>
#include <unordered_map>

#include "store/doc_pending.h"

namespace mail {

namespace {

using host::crdt::kRoot;

// Past this many messages not known yet, the document is first read in passes
// over its stored records, instead of message by message.
constexpr std::size_t kReadAhead = 1000;

// What the document holds of one message, as far as holding() asks.
struct Found {
    ObjId entry{};
    ObjId flags{};
    bool has_entry = false;
    bool has_flags = false;
    bool pending = false;
    bool purged = false;
    bool present = false;
    bool labels = false;
    std::optional<bool> read;
    std::optional<bool> starred;
    std::optional<FolderRole> folder;
};

struct ObjIdHash {
    std::size_t operator()(const ObjId& id) const {
        return std::size_t(id.counter * 0x9e3779b97f4a7c15ull ^ id.actor);
    }
};

const ObjId* map_in(const host::crdt::Value& value) {
    const auto* ref = std::get_if<host::crdt::ObjRef>(&value);
    return ref && ref->kind == host::crdt::ObjKind::Map ? &ref->id : nullptr;
}

std::optional<bool> bool_in(const host::crdt::Value& value) {
    const auto* flag = std::get_if<bool>(&value);
    return flag ? std::optional(*flag) : std::nullopt;
}

// The role a stored folder text names; the few texts a document holds are
// decoded once each.
class FolderWords {
  public:
    std::optional<FolderRole> role(const std::string& text) {
        for (const auto& [word, role] : known_)
            if (word == text) return role;
        known_.emplace_back(text, folder_role_from_word(QString::fromStdString(text)));
        return known_.back().second;
    }

  private:
    std::vector<std::pair<std::string, std::optional<FolderRole>>> known_;
};

// Whether the document already holds exactly each message's state with
// nothing pending, so that recording it would change nothing: read only. The
// records are read in two passes over storage (the three maps keyed by
// message, then the messages' own maps), not message by message.
enum class Held : std::uint8_t { No, Yes, Plainly };

std::vector<Held> holding(const Document& doc, const std::vector<const MailMessage*>& messages) {
    std::vector<Held> out(messages.size(), Held::No);
    const auto flags = doc.get_map(kRoot, "flags");
    const auto entries = doc.get_map(kRoot, "messages");
    if (!flags || !entries) return out;
    const auto pending = doc.get_map(kRoot, "pending");
    std::vector<std::string> keys;
    keys.reserve(messages.size());
    // A key's first message, and each message's next one of the same key.
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(messages.size());
    for (const MailMessage* m : messages)
        keys.push_back(message_key(m->id).toStdString());
    constexpr std::size_t kNone = ~std::size_t(0);
    std::vector<std::size_t> next(messages.size(), kNone);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto [at, fresh] = first.try_emplace(keys[i], i);
        if (fresh) continue;
        next[i] = at->second;
        at->second = i;
    }
    std::vector<Found> found(messages.size());
    std::vector<ObjId> parents{*flags, *entries};
    if (pending) parents.push_back(*pending);
    const bool parents_read = doc.read_maps(parents, [&](const host::crdt::MapRecord& r) {
        const auto at = first.find(r.key);
        if (at == first.end()) return;
        const ObjId* map = map_in(r.value);
        Found& f = found[at->second];
        if (r.obj == *flags) {
            f.has_flags = map != nullptr;
            if (map) f.flags = *map;
        } else if (r.obj == *entries) {
            f.has_entry = map != nullptr;
            if (map) f.entry = *map;
        } else {
            f.pending = map != nullptr;
        }
    });
    if (!parents_read) return out;
    // Each message's own maps: flags/key (2 i + 1) and messages/key (2 i).
    std::unordered_map<ObjId, std::size_t, ObjIdHash> owner;
    owner.reserve(2 * first.size());
    std::vector<ObjId> children;
    for (const auto& [key, i] : first) {
        if (found[i].has_entry && owner.try_emplace(found[i].entry, 2 * i).second)
            children.push_back(found[i].entry);
        if (found[i].has_flags && owner.try_emplace(found[i].flags, 2 * i + 1).second)
            children.push_back(found[i].flags);
    }
    FolderWords words;
    const bool children_read = doc.read_maps(children, [&](const host::crdt::MapRecord& r) {
        const auto at = owner.find(r.obj);
        if (at == owner.end()) return;
        Found& f = found[at->second / 2];
        if (at->second % 2 == 0) {
            if (r.key == "purged") f.purged = bool_in(r.value) == true;
            if (r.key == "present") f.present = bool_in(r.value) == true;
            return;
        }
        if (r.key == "read") {
            f.read = bool_in(r.value);
        } else if (r.key == "starred") {
            f.starred = bool_in(r.value);
        } else if (r.key == "folder") {
            const auto* text = std::get_if<std::string>(&r.value);
            f.folder = text ? words.role(*text) : std::nullopt;
        } else if (r.key == "labels") {
            const auto* ref = std::get_if<host::crdt::ObjRef>(&r.value);
            f.labels = ref && ref->kind == host::crdt::ObjKind::List;
        }
    });
    if (!children_read) return out;
    for (const auto& [key, head] : first) {
        const Found& f = found[head];
        // 0: neither, 1: marked present, 2: purged.
        const int marked = !f.has_entry ? 0 : f.purged ? 2 : f.present ? 1 : 0;
        for (std::size_t i = head; i != kNone; i = next[i]) {
            const MailMessage& m = *messages[i];
            if (!marked || m.folder == FolderRole::Starred || f.pending || !f.has_flags) continue;
            if (f.read != m.read || f.starred != m.starred || f.folder != m.folder) continue;
            // Shown as the message says, unhidden and without labels: laying
            // the document over it would change nothing.
            out[i] = marked == 1 && !f.labels ? Held::Plainly : Held::Yes;
        }
    }
    return out;
}

}  // namespace

void RecordedStates::forget_written(const Document& doc) {
    const auto written = document_ == &doc ? doc.journal().since(journal_) : std::nullopt;
    if (!written) {
        states_.clear();
    } else if (!written->empty()) {
        const WrittenMessages touched(doc, *written);
        std::erase_if(states_, [&](const auto& entry) { return touched.contains(entry.first); });
    }
    document_ = &doc;
    journal_ = doc.journal().revision();
}

void RecordedStates::learn_held(const Document& doc, const std::vector<MailMessage>& messages) {
    std::vector<const MailMessage*> unknown;
    for (const MailMessage& message : messages)
        if (!states_.contains(message.id)) unknown.push_back(&message);
    if (unknown.size() < kReadAhead) return;
    const std::vector<Held> held = holding(doc, unknown);
    for (std::size_t i = 0; i < unknown.size(); ++i)
        if (held[i] != Held::No)
            states_[unknown[i]->id] = {unknown[i]->read, unknown[i]->starred, unknown[i]->folder,
                                       held[i] == Held::Plainly};
}

host::Status RecordedStates::record_server_states(Document& doc,
                                                  const std::vector<MailMessage>& messages) {
    forget_written(doc);
    host::Status done = host::ok_status();
    {
        learn_held(doc, messages);
        auto tx = doc.transaction();
        for (const MailMessage& message : messages) {
            const auto known = states_.find(message.id);
            // A listing of Starred says nothing of the folder.
            if (known != states_.end() && known->second.read == message.read &&
                known->second.starred == message.starred &&
                (message.folder == FolderRole::Starred || known->second.folder == message.folder))
                continue;
            bool settled = false;
            (void)record_server_state(doc, message, &settled);
            // A state keeps only the role, which does not tell two server
            // folders apart: those are recorded each time.
            if (settled && message.folder != FolderRole::Other)
                states_[message.id] = {message.read, message.starred, message.folder, false};
            else if (known != states_.end())
                states_.erase(known);
        }
        done = tx.commit();
    }
    if (!done) states_.clear();
    // The writes just made are what the states say.
    journal_ = doc.journal().revision();
    return done;
}

host::Status RecordedStates::record_cached_states(Document& doc,
                                                  const std::vector<MailMessage>& messages) {
    forget_written(doc);
    host::Status done = host::ok_status();
    {
        learn_held(doc, messages);
        auto tx = doc.transaction();
        // A known state means the document holds values and the message is
        // marked: the cache's copy would change nothing.
        for (const MailMessage& message : messages) {
            if (states_.contains(message.id)) continue;
            bool settled = false;
            (void)record_cached_state(doc, message, &settled);
            // A state keeps only the role, which does not tell two server
            // folders apart: those are recorded each time.
            if (settled && message.folder != FolderRole::Other)
                states_[message.id] = {message.read, message.starred, message.folder, false};
        }
        done = tx.commit();
    }
    if (!done) states_.clear();
    journal_ = doc.journal().revision();
    return done;
}

}  // namespace mail

namespace mail {

bool RecordedStates::shown_as_recorded(const MailMessage& message) const {
    const auto known = states_.find(message.id);
    return known != states_.end() && known->second.plain && known->second.read == message.read &&
           known->second.starred == message.starred && known->second.folder == message.folder;
}

}  // namespace mail
