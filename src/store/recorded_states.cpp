#include "store/recorded_states.h"

#include "store/doc_pending.h"

namespace mail {

namespace {

using host::crdt::kRoot;

// Past this many messages not known yet, the document is first read in the
// order its records are stored, instead of message by message.
constexpr std::size_t kReadAhead = 1000;

// Whether the document already holds exactly each message's state with
// nothing pending, so that recording it would change nothing: read only, in
// storage order.
enum class Held : std::uint8_t { No, Yes, Plainly };

std::vector<Held> holding(const Document& doc, const std::vector<const MailMessage*>& messages) {
    std::vector<Held> out(messages.size(), Held::No);
    const auto flags = doc.get_map(kRoot, "flags");
    const auto entries = doc.get_map(kRoot, "messages");
    if (!flags || !entries) return out;
    std::vector<std::string> keys;
    keys.reserve(messages.size());
    for (const MailMessage* m : messages)
        keys.push_back(message_key(m->id).toStdString());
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
        const MailMessage& m = *messages[i];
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
