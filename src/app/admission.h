#pragma once

// The state behind semantic actions and operation admission: the overlays the
// window opens for them (the message context menu and the permanent-deletion
// confirmation), the admitted refresh and the outcomes waiting to be collected.

#include <QPointF>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "engine/protocol.h"
#include "host/core/actions/invocation.h"
#include "views/move_destinations.h"
#include "views/panes/list_metrics.h"

namespace mail {

using host::actions::InvocationId;
using host::actions::InvocationOutcome;
using host::actions::OperationClass;

// Who asked. Outside callers (automation over the session bus) get the same
// admission and bounds as the window, and never act in the place of the person
// at the window: they cannot confirm a permanent deletion, and a destructive
// change they ask for waits for that person's confirmation.
enum class Origin { Window, Outside };

// The context menu's second card, after "Move to…": the folders the message
// can go to, narrowed by the letters typed, in a list that scrolls.
struct FolderChoice {
    std::vector<MoveDestination> all;
    QString filter;
    std::size_t highlighted = 0;  // among shown()
    std::size_t first = 0;        // the first of shown() on the card
    // Positions in `all` of the folders whose label holds the filter, worked
    // out again only once the filter changed, not at every paint or key.
    const std::vector<std::size_t>& shown() const;
    // The filter shown() last worked for, and its answer.
    mutable std::optional<QString> shown_for = std::nullopt;
    mutable std::vector<std::size_t> shown_positions = {};
};

struct ContextMenuState {
    MessageId message{};
    QPointF anchor;
    std::vector<ContextAction> items;
    std::size_t highlighted = 0;
    // While open, the card lists these in place of the actions.
    std::optional<FolderChoice> folders = std::nullopt;
};

// What the person is asked to delete for good, fixed when the question opens:
// a confirmation answers for exactly these messages and never for ones that
// join the selection while it is open.
struct PurgeConfirmation {
    std::size_t count = 0;                   // the messages below, shown in its texts
    std::vector<MessageId> ids;              // the loaded messages it was opened for
    bool from_selection = true;              // the person's bulk selection, not ids a caller named
    std::optional<InvocationId> invocation;  // an outside request waiting for the answer
};

struct RefreshInvocation {
    RequestId request;
    InvocationId invocation;
};

// Finished outcomes waiting for their caller. Bounded, so callers that never
// collect cannot grow it: past the limit the oldest is forgotten.
class OutcomeStore {
  public:
    static constexpr std::size_t kLimit = 64;

    void store(const InvocationId& id, InvocationOutcome outcome);
    std::optional<InvocationOutcome> take(const InvocationId& id);
    bool holds(const InvocationId& id) const { return outcomes_.count(id) > 0; }

  private:
    std::map<InvocationId, std::pair<std::uint64_t, InvocationOutcome>> outcomes_;
    std::uint64_t next_ = 0;
};

struct AdmissionState {
    std::optional<RefreshInvocation> refresh;
    OutcomeStore outcomes;
    std::optional<ContextMenuState> context_menu;
    std::optional<PurgeConfirmation> purge_confirmation;
};

// The texts admission answers with.
inline constexpr const char* kOperationRunning = "a mail operation is already running";
inline constexpr const char* kInvalidMessageId = "invalid message id";
inline constexpr const char* kMessageNotLoaded = "message is no longer loaded";

}  // namespace mail
