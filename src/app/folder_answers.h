#pragma once

// The window's book of the engine's folder answers and body requests: which
// bodies were asked for, and where each message's server last reported it.

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/desktop/new_mail.h"
#include "app/held_looker.h"
#include "app/server_folder_answers.h"
#include "engine/protocol.h"
#include "store/collection.h"
#include "store/recorded_states.h"

namespace mail {

// A folder answer being taken in a part per update: moving a whole folder's
// messages into the collection holds the window too long for one. Its states
// are recorded when it arrives; what ends it (the messages gone from the
// folder, the counts, the status line) waits for its last part.
struct AnswerInParts {
    // The answer, with what it leaves where it is when kept_folders.
    ServerFolderAnswer kept;
    bool kept_folders = false;
    RequestId id;
    std::optional<NewMailNotice> news;
    std::unordered_set<MessageId, MessageIdHash> listed;
    // The next message to take in, and how many of those taken were new.
    std::size_t next = 0;
    std::size_t arrived = 0;
};

struct AnswerBook {
    // OpenBody commands in flight and the message each asks for.
    std::map<RequestId, MessageId> body_of;
    // Messages whose body was asked for: once each, until the server is
    // reached again after a failure.
    std::set<MessageId> bodies_asked;
    // The folder each message's server (or its cache) last reported it in. A
    // complete answer drops only what its server had put in that folder, never
    // a message the person moved there whose move is still on its way.
    std::unordered_map<MessageId, FolderRole, MessageIdHash> server_folder;
    // The open message and mailbox revision last looked at for a missing body,
    // so the look happens once per change, not once per frame.
    std::optional<std::pair<std::optional<MessageId>, std::uint64_t>> body_checked;
    // The server states the document is known to hold, so that an answer
    // repeating them writes (and reads) nothing.
    RecordedStates recorded;
    // A large answer waits at the head of the events while another thread
    // looks at what the document holds of it; then it is applied with the
    // look's answer.
    HeldLooker looker;
    std::optional<HeldLook> looked;
    // The answer being taken in, when it takes more than one update; the
    // events after it wait.
    std::optional<AnswerInParts> taking;
    // An answer taken in parts was finished: desktop search is told at the
    // next update, not by the one that finished it.
    bool publish_later = false;
    bool finishing = false;  // the answer was finished by this update
};

// Whether a failure's sentence says the server could not be reached, as
// opposed to refusing the account or the request.
bool is_unreachable(const QString& message);
// The command kinds that talk to the account's IMAP server.
bool talks_to_imap(CommandKind kind);

}  // namespace mail
