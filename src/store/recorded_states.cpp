#include "store/recorded_states.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "store/doc_pending.h"
#include "store/doc_records.h"

namespace mail {

namespace {

using host::crdt::kRoot;

// Past this many messages not known yet, the document is first read in passes
// over its stored records, instead of message by message.
constexpr std::size_t kReadAhead = 1000;
// The messages whose states one transaction records. A whole folder in one
// would hold every record it writes, and a step to undo each, in memory
// until it ends (some 600 MB at 100,000 messages); a part holds a tenth of
// that at most, and its records are dropped before the next part is written.
// Smaller parts cost a commit each (bench/app/start_with_cache.sh: 5,000 took
// a first start some 400 ms longer). A message's state is one unit: a failure
// keeps the parts before it, as the fetch before would have.
constexpr std::size_t kPerTransaction = 10000;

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
// records are read in one pass over storage, not message by message.
using Held = HeldLook::Held;
using Asked = HeldLook::Asked;

// For fewer messages than the cache holds: they are read key by key, in
// the order their records are stored, rather than in a pass over the whole
// document.
std::vector<Held> holding_by_key(const Document& doc, const std::vector<Asked>& messages) {
    std::vector<Held> out(messages.size(), Held::No);
    const auto flags = doc.get_map(kRoot, "flags");
    const auto entries = doc.get_map(kRoot, "messages");
    if (!flags || !entries) return out;
    std::vector<std::string> keys;
    keys.reserve(messages.size());
    for (const Asked& m : messages)
        keys.push_back(message_key(m.id).toStdString());
    // 0: neither, 1: marked present, 2: purged.
    std::vector<std::uint8_t> marked(messages.size(), 0);
    doc.visit_in_storage_order(*entries, keys, [&](std::size_t i) {
        auto entry = doc.get_map(*entries, keys[i]);
        if (!entry) return;
        if (doc.get_bool(*entry, "purged") == true)
            marked[i] = 2;
        else if (doc.get_bool(*entry, "present") == true)
            marked[i] = 1;
    });
    const auto pending = doc.get_map(kRoot, "pending");
    doc.visit_in_storage_order(*flags, keys, [&](std::size_t i) {
        const Asked& m = messages[i];
        if (!marked[i] || m.folder == FolderRole::Starred) return;
        if (pending && doc.get_map(*pending, keys[i])) return;
        auto entry = doc.get_map(*flags, keys[i]);
        if (!entry || doc.get_bool(*entry, "read") != m.read ||
            doc.get_bool(*entry, "starred") != m.starred)
            return;
        auto word = doc.get_text(*entry, "folder");
        if (!word || folder_role_from_word(QString::fromStdString(*word)) != m.folder) return;
        // Shown as the message says, unhidden and without labels: laying the
        // document over it would change nothing.
        out[i] = marked[i] == 1 && !doc.get_list(*entry, "labels") ? Held::Plainly : Held::Yes;
    });
    return out;
}

std::vector<Held> holding(const Document& doc, const std::vector<Asked>& messages) {
    if (!worth_one_pass(doc, messages.size())) return holding_by_key(doc, messages);
    std::vector<Held> out(messages.size(), Held::No);
    const auto flags = doc.get_map(kRoot, "flags");
    const auto entries = doc.get_map(kRoot, "messages");
    if (!flags || !entries) return out;
    std::vector<std::array<char, 36>> text(messages.size());
    std::vector<std::string_view> keys;
    keys.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        char chars[36];
        message_key_chars(messages[i].id, chars);
        std::copy(std::begin(chars), std::end(chars), text[i].begin());
        keys.emplace_back(text[i].data(), text[i].size());
    }
    const auto found = read_records(doc, *entries, *flags, doc.get_map(kRoot, "pending"), keys);
    if (!found) return out;
    FolderWords words;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const DocRecord& f = (*found)[i];
        // 0: neither, 1: marked present, 2: purged.
        const int marked = !f.own_entry ? 0 : f.purged == true ? 2 : f.present == true ? 1 : 0;
        const Asked& m = messages[i];
        if (!f.any) out[i] = Held::Absent;
        if (!marked || m.folder == FolderRole::Starred || f.pending || !f.own_flags) continue;
        const auto folder = f.folder ? words.role(*f.folder) : std::nullopt;
        if (f.read != m.read || f.starred != m.starred || folder != m.folder) continue;
        // Shown as the message says, unhidden and without labels: laying the
        // document over it would change nothing.
        out[i] = marked == 1 && !f.labels ? Held::Plainly : Held::Yes;
    }
    return out;
}

Asked asked_of(const MailMessage& m, bool known = false) {
    return {m.id, m.read, m.starred, m.folder, known};
}

// Whether the document holds the message as the look found it: nothing of it
// was written since, and the answer says of it what was asked.
bool still_as_looked(const MailMessage& m, const Asked& asked, const WrittenMessages& written) {
    return m.id == asked.id && m.read == asked.read && m.starred == asked.starred &&
           m.folder == asked.folder && !written.contains(m.id);
}

}  // namespace

void HeldLook::answer() {
    held.clear();
    std::unique_ptr<Document> reader = open ? open() : nullptr;
    if (!reader) return;
    std::vector<Asked> unknown;
    for (const Asked& one : asked)
        if (!one.known) unknown.push_back(one);
    const std::vector<Held> found = holding(*reader, unknown);
    held.assign(asked.size(), Held::No);
    for (std::size_t i = 0, next = 0; i < asked.size(); ++i)
        if (!asked[i].known) held[i] = found[next++];
}

std::optional<HeldLook> RecordedStates::ask_held(const Document& doc,
                                                 const std::vector<MailMessage>& messages) {
    forget_written(doc);
    HeldLook look;
    look.open = doc.reader_opener();
    if (!look.open) return std::nullopt;
    std::size_t unknown = 0;
    look.asked.reserve(messages.size());
    for (const MailMessage& message : messages) {
        const bool known = states_.contains(message.id);
        unknown += known ? 0 : 1;
        look.asked.push_back(asked_of(message, known));
    }
    // Fewer are read key by key here, quickly enough; more take some 20 ms
    // a thousand read so (holding_by_key), or a pass over the whole file.
    if (unknown < kReadAhead) return std::nullopt;
    look.revision = doc.journal().revision();
    return look;
}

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

void RecordedStates::learn(const MailMessage& message, HeldLook::Held held,
                           std::vector<const MailMessage*>& absent) {
    if (held == Held::Absent) absent.push_back(&message);
    if (held == Held::Yes || held == Held::Plainly)
        states_[message.id] = {message.read, message.starred, message.folder,
                               held == Held::Plainly};
}

std::vector<const MailMessage*> RecordedStates::learn_held(
    const Document& doc, const std::vector<MailMessage>& messages) {
    std::vector<const MailMessage*> unknown;
    std::vector<Asked> asked;
    for (const MailMessage& message : messages)
        if (!states_.contains(message.id)) {
            unknown.push_back(&message);
            asked.push_back(asked_of(message));
        }
    if (unknown.size() < kReadAhead) return {};
    const std::vector<Held> held = holding(doc, asked);
    std::vector<const MailMessage*> absent;
    for (std::size_t i = 0; i < unknown.size(); ++i)
        learn(*unknown[i], held[i], absent);
    return absent;
}

std::optional<std::vector<const MailMessage*>> RecordedStates::take_look(
    const Document& doc, const std::vector<MailMessage>& messages, const HeldLook& looked) {
    const auto since = doc.journal().since(looked.revision);
    if (!since || looked.held.size() != looked.asked.size()) return std::nullopt;
    const WrittenMessages written(doc, *since);
    std::vector<const MailMessage*> absent;
    // The answer applied lists what the look asked about, in its order, but
    // may leave some out; a message the look cannot tell of is left unknown
    // and recorded one by one.
    std::size_t at = 0;
    for (const MailMessage& message : messages) {
        while (at < looked.asked.size() && looked.asked[at].id != message.id)
            ++at;
        if (at == looked.asked.size()) break;
        const Held held = looked.held[at];
        const Asked& asked = looked.asked[at++];
        if (asked.known || !still_as_looked(message, asked, written)) continue;
        learn(message, held, absent);
    }
    return absent;
}

namespace {

// The messages the document holds nothing of, as the cache remembers it
// within the transaction that records them (a first start's whole folder):
// their records are written without asking the store for each.
void note_absent(Document& doc, const std::vector<const MailMessage*>& absent) {
    const auto flags = doc.get_map(kRoot, "flags");
    const auto entries = doc.get_map(kRoot, "messages");
    if (absent.empty() || !flags || !entries) return;
    std::vector<std::string> keys;
    keys.reserve(absent.size());
    std::vector<ObjId> own;
    own.reserve(2 * absent.size());
    const host::crdt::PlaceIds flag_ids(*flags, host::crdt::ObjKind::Map);
    const host::crdt::PlaceIds entry_ids(*entries, host::crdt::ObjKind::Map);
    for (const MailMessage* m : absent) {
        char text[36];
        message_key_chars(m->id, text);
        keys.emplace_back(text, sizeof text);
        own.push_back(flag_ids(keys.back()));
        own.push_back(entry_ids(keys.back()));
    }
    doc.note_absent(*flags, keys, own);
    doc.note_absent(*entries, keys, {});
    if (const auto pending = doc.get_map(kRoot, "pending")) doc.note_absent(*pending, keys, {});
}

}  // namespace

host::Status RecordedStates::record_server_states(Document& doc,
                                                  const std::vector<MailMessage>& messages,
                                                  const HeldLook* looked) {
    forget_written(doc);
    host::Status done = host::ok_status();
    auto taken = looked ? take_look(doc, messages, *looked) : std::nullopt;
    if (!taken) (void)learn_held(doc, messages);
    for (std::size_t from = 0; done && from < messages.size(); from += kPerTransaction) {
        auto tx = doc.transaction();
        const std::size_t to = std::min(messages.size(), from + kPerTransaction);
        for (std::size_t i = from; i < to; ++i) {
            const MailMessage& message = messages[i];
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
                                                  const std::vector<MailMessage>& messages,
                                                  const HeldLook* looked) {
    forget_written(doc);
    host::Status done = host::ok_status();
    auto taken = looked ? take_look(doc, messages, *looked) : std::nullopt;
    const auto absent = taken ? std::move(*taken) : learn_held(doc, messages);
    std::size_t next_absent = 0;
    for (std::size_t from = 0; done && from < messages.size(); from += kPerTransaction) {
        auto tx = doc.transaction();
        const std::size_t to = std::min(messages.size(), from + kPerTransaction);
        // Those of this part of the answer: absent lists them in its order.
        std::vector<const MailMessage*> here;
        while (next_absent < absent.size() && absent[next_absent] < messages.data() + to)
            here.push_back(absent[next_absent++]);
        note_absent(doc, here);
        // A known state means the document holds values and the message is
        // marked: the cache's copy would change nothing.
        for (std::size_t i = from; i < to; ++i) {
            const MailMessage& message = messages[i];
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
