#pragma once

// The window's half of the rule "the server decides once it has confirmed"
// (store/doc.h): which engine command carries which change to a message, what
// its end means for the mail document, and asking the server again for what
// is still pending.

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/protocol.h"
#include "store/collection.h"
#include "store/doc.h"

namespace mail {

class PendingChangeTracker {
  public:
    // A change asked again and refused by the server this many times in one
    // run is given up: the server answered a fetch just before each try and
    // then turned the change itself down, so asking on would never end.
    static constexpr int kMaxFailedRetries = 3;

    // Follows a SyncFlags or MoveMessage command until it finishes; other
    // commands carry no change and are not followed.
    void sent(const EngineCommand& command);
    // The command never reached the worker.
    void forget(const RequestId& request);
    void failed(const RequestId& request, const QString& error);
    // The command ended. Without a Failed event the server has applied what it
    // carried, and the pending marks of those values go. A retry that failed
    // too often is given up; the answer is then the sentence to show.
    std::optional<QString> finished(const RequestId& request, Document& doc);
    // The commands that ask the server again for every change still pending
    // for a message of `account` the mailbox holds and no command carries now.
    std::vector<EngineCommand> requeue(const Document& doc, const MessageCollection& mailbox,
                                       const StoredConfig& settings, const QString& account);
    bool in_flight(const QString& key) const;

  private:
    struct InFlight {
        QString key;
        QString subject;
        CommandKind kind = CommandKind::SyncFlags;
        ChangedFields carried;
        bool retry = false;
        std::optional<QString> error;
    };
    std::map<RequestId, InFlight> in_flight_;
    std::set<RequestId> retries_;
    std::map<std::pair<QString, CommandKind>, int> failed_retries_;
};

}  // namespace mail
