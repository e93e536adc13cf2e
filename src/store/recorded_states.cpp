#include "store/recorded_states.h"

#include "store/doc_pending.h"

namespace mail {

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

host::Status RecordedStates::record_server_states(Document& doc,
                                                  const std::vector<MailMessage>& messages) {
    forget_written(doc);
    host::Status done = host::ok_status();
    {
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
            if (settled)
                states_[message.id] = {message.read, message.starred, message.folder};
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
        auto tx = doc.transaction();
        // A known state means the document holds values and the message is
        // marked: the cache's copy would change nothing.
        for (const MailMessage& message : messages) {
            if (states_.contains(message.id)) continue;
            bool settled = false;
            (void)record_cached_state(doc, message, &settled);
            if (settled) states_[message.id] = {message.read, message.starred, message.folder};
        }
        done = tx.commit();
    }
    if (!done) states_.clear();
    journal_ = doc.journal().revision();
    return done;
}

}  // namespace mail
