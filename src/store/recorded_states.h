#pragma once

// What the window last recorded of each message's server state, so that a
// fetch that reports it again writes nothing and reads nothing: recording the
// same state over the same records is a no-op under the document's rules (a
// pending mark decides as before, because a message whose records were
// written since, a pending change among them, is forgotten first).

#include <optional>
#include <unordered_map>

#include "store/collection.h"
#include "store/doc.h"

namespace mail {

// A look at which of an answer's messages the document already holds, asked
// on the window's thread and answered on another one through a reader of the
// document's own (Document::reader_opener), so that the pass over storage a
// whole folder needs does not hold up the window. It is a value: the thread
// that answers shares nothing else.
struct HeldLook {
    // What the answer says of one message; known: the states know it
    // already, and it is not looked for.
    struct Asked {
        MessageId id{};
        bool read = false;
        bool starred = false;
        FolderRole folder = FolderRole::Inbox;
        bool known = false;
    };
    // No: not held as asked. Yes: held, with nothing pending. Plainly: held,
    // unhidden and without labels too. Absent: nothing is stored of it at all.
    enum class Held : std::uint8_t { No, Yes, Plainly, Absent };

    Document::ReaderOpener open;
    // The document's journal when it was asked: what was written since is
    // not taken from the answer.
    std::uint64_t revision = 0;
    // Every message of the answer, in its order (the answer applied may
    // leave some out, as a folder's answer leaves what another folder holds).
    std::vector<Asked> asked;
    // One for each asked once answered; empty when the reader could not read.
    std::vector<Held> held;

    // Answers the look: on any thread, reading only through its own reader.
    void answer();
};

class RecordedStates {
  public:
    // The look a large answer's messages need before their states are
    // recorded, to be answered on another thread; none when the document has
    // no reader to offer or the answer is small enough to look at here.
    std::optional<HeldLook> ask_held(const Document& doc, const std::vector<MailMessage>& messages);
    // record_server_state / record_cached_state for each message, skipping
    // those whose state the document is known to hold already. With an
    // answered look, what the document holds is taken from it instead of read
    // here (for what it cannot tell, as written since it was asked, the
    // messages are recorded one by one).
    host::Status record_server_states(Document& doc, const std::vector<MailMessage>& messages,
                                      const HeldLook* looked = nullptr);
    host::Status record_cached_states(Document& doc, const std::vector<MailMessage>& messages,
                                      const HeldLook* looked = nullptr);
    // Whether the message, as the last answer reported it, is exactly what
    // laying the document over it gives (its state held, unhidden, without
    // labels), until the document's records of it are written again.
    bool shown_as_recorded(const MailMessage& message) const;
    // Forgets the messages whose records were written since the last look
    // (all of them when the journal cannot tell, or for another document).
    void forget_written(const Document& doc);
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
    // Knows the message's state when the document holds it as the message
    // says; lists it in absent when the document holds nothing of it.
    void learn(const MailMessage& message, HeldLook::Held held,
               std::vector<const MailMessage*>& absent);
    // For a large answer: reads in one pass over storage which of the
    // messages not known yet the document already holds, and knows them;
    // returns those it holds nothing of.
    std::vector<const MailMessage*> learn_held(const Document& doc,
                                               const std::vector<MailMessage>& messages);
    // The same from an answered look; none when the look cannot tell (the
    // journal forgot what was written since), and learn_held is needed.
    std::optional<std::vector<const MailMessage*>> take_look(
        const Document& doc, const std::vector<MailMessage>& messages, const HeldLook& looked);

    std::unordered_map<MessageId, State, MessageIdHash> states_;
    const Document* document_ = nullptr;
    std::uint64_t journal_ = 0;
};

}  // namespace mail
