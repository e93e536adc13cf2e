#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "host/ui/text.h"
#include "store/collection.h"

namespace mail {

// Vertical sizes of a list row and the list header, measured from the fonts in
// use so rows stay aligned at any text scale.
struct RowMetrics {
    qreal pad = 12;
    qreal sender_h = 0;
    qreal subject_top = 0;
    qreal subject_h = 0;
    qreal snippet_top = 0;
    qreal snippet_h = 0;
    qreal avatar_cy = 0;
    qreal star_cy = 59.6875;
    qreal avatar_r = 17;
    qreal row_h = 79;
    qreal search_h = 32;
    qreal header_h = 56;

    // The sizes used before anything was measured.
    static RowMetrics defaults();
    // Measured with the renderer (its typography carries the text scale).
    static RowMetrics measure(const host::TextRenderer& renderer, qreal text_scale);
};

// The list's padding, line gap and control padding.
inline constexpr qreal kListPadding = 12;
inline constexpr qreal kLineGap = 3;
inline constexpr qreal kControlPadding = 7;

// The message context menu: action numbers, their labels and shortcuts.
enum class ContextAction : std::uint8_t {
    Reply = 0,
    ReplyAll = 1,
    Forward = 2,
    ToggleRead = 3,
    ToggleStar = 4,
    Archive = 5,
    Delete = 6,
    MoveToInbox = 7,
    MarkJunk = 8,
    // Opens the list of the account's folders to move the message into.
    MoveTo = 9,
};

// The menu of a message: every action, without "Move to Inbox" for a message
// already there (or one that is gone), with "Move to…" before "Mark as junk".
std::vector<ContextAction> context_actions(const MessageCollection& mailbox, const MessageId& id);
QString context_label(ContextAction action, bool read, bool starred);
// The key shown beside the item; empty when it has none.
QString context_shortcut(ContextAction action);

}  // namespace mail
