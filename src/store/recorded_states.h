#pragma once

// What the window last recorded of each message's server state, so that a
// fetch that reports it again writes nothing and reads nothing: recording the
// same state over the same records is a no-op under the document's rules (a
// pending mark decides as before, because a message whose records were
// written since, a pending change among them, is forgotten first).

#include <unordered_map>

#include "store/collection.h"
#include "store/doc.h"

namespace mail {

class RecordedStates {
  public:
    // record_server_states / record_cached_state for each message, skipping
    // those whose state the document is known to hold already.
    host::Status record_server_states(Document& doc, const std::vector<MailMessage>& messages);
    host::Status record_cached_states(Document& doc, const std::vector<MailMessage>& messages);
    // Whether the message, as the last answer reported it, is exactly what
    // laying the document over it gives (its state held, unhidden, without
    // labels), until the document's records of it are written again.
    bool shown_as_recorded(const MailMessage& message) const;
    // How many messages' states are known: for tests.
    std::size_t size() const { return states_.size(); }

  private:
    struct State {
        bool read = false;
        bool starred = false;
        FolderRole folder = FolderRole::Inbox;
        // Also unhidden and without labels (known only from a read-ahead).
        bool plain = false;
    };
    // Forgets the messages whose records were written since the last look
    // (all of them when the journal cannot tell, or for another document).
    void forget_written(const Document& doc);
    // For a large answer: reads in one pass over storage which of the
    // messages not known yet the document already holds, and knows them;
    // returns those it holds nothing of.
    std::vector<const MailMessage*> learn_held(const Document& doc,
                                               const std::vector<MailMessage>& messages);

    std::unordered_map<MessageId, State, MessageIdHash> states_;
    const Document* document_ = nullptr;
    std::uint64_t journal_ = 0;
};

}  // namespace mail
