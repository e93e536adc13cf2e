/*
 * Works out the vertical layout of a message row and the list header, and supplies the entries,
 * labels and shortcut hints of the message context menu. Sizes stack downward from the padding,
 * each top built on the text height above it, so the order of the assignments matters. One set of
 * sizes uses fixed heights and the other asks the renderer for them. For the menu, the action list
 * decides what is offered and in which order, and the label and shortcut are then looked up for
 * each action.
 */
#include "views/panes/list_metrics.h"

#include <algorithm>
#include <cmath>

namespace mail {

RowMetrics RowMetrics::defaults() {
    RowMetrics m;
    m.pad = kListPadding;
    m.sender_h = 18;
    m.subject_top = m.pad + m.sender_h + kLineGap;
    m.subject_h = 16.5;
    m.snippet_top = m.subject_top + m.subject_h + kLineGap;
    m.snippet_h = 14.375;
    // The midpoint between the top of the sender and the bottom of the subject: (33 + 12 + 16.5) /
    // 2 = 30.75.
    m.avatar_cy = (m.subject_top + m.pad + m.subject_h) / 2;
    m.star_cy = m.snippet_top + m.snippet_h / 2;  // 59.6875
    m.avatar_r = 17;
    m.row_h = 79;
    m.search_h = 32;
    m.header_h = 56;
    return m;
}

RowMetrics RowMetrics::measure(const host::TextRenderer& renderer, qreal text_scale) {
    // Scales below 1 count as 1, so the avatar never shrinks under its default radius of 17.
    const qreal t = std::max<qreal>(text_scale, 1);
    RowMetrics m;
    m.pad = kListPadding;
    m.sender_h = renderer.measure("Ag", 13.5, QFont::Bold).height();
    m.subject_top = m.pad + m.sender_h + kLineGap;
    m.subject_h = renderer.measure("Ag", 12.5, QFont::Medium).height();
    m.snippet_top = m.subject_top + m.subject_h + kLineGap;
    m.snippet_h = renderer.measure("Ag", 11.5).height();
    m.avatar_cy = (m.subject_top + m.pad + m.subject_h) / 2;
    m.star_cy = m.snippet_top + m.snippet_h / 2;
    m.avatar_r = 17 * t;
    // The tallest need wins: the stacked text, a floor of 78, or the avatar with padding on both
    // sides. At scale 2 the avatar asks for 2 * 34 + 24 = 92.
    m.row_h = std::max({std::ceil(m.snippet_top + m.snippet_h + m.pad), qreal(78),
                        std::ceil(2 * m.avatar_r + 2 * m.pad)});
    m.search_h = std::max(renderer.measure("Ag", 13).height() + 2 * kControlPadding, qreal(32));
    m.header_h = std::max(m.search_h + 24, qreal(56));
    return m;
}

// Positions in the result are not enum values: for an Inbox message MoveTo sits at position 7
// although its value is 9.
std::vector<ContextAction> context_actions(const MessageCollection& mailbox, const MessageId& id) {
    std::vector<ContextAction> actions = {
        ContextAction::Reply,      ContextAction::ReplyAll,   ContextAction::Forward,
        ContextAction::ToggleRead, ContextAction::ToggleStar, ContextAction::Archive,
        ContextAction::Delete,
    };
    const MailMessage* message = mailbox.find(id);
    if (message && message->folder != FolderRole::Inbox)
        actions.push_back(ContextAction::MoveToInbox);
    actions.push_back(ContextAction::MoveTo);
    actions.push_back(ContextAction::MarkJunk);
    return actions;
}

// The read and starred flags describe the message as it is now, so the label names the opposite
// state.
QString context_label(ContextAction action, bool read, bool starred) {
    switch (action) {
        case ContextAction::Reply:
            return "Reply";
        case ContextAction::ReplyAll:
            return "Reply all";
        case ContextAction::Forward:
            return "Forward";
        case ContextAction::ToggleRead:
            return read ? "Mark unread" : "Mark read";
        case ContextAction::ToggleStar:
            return starred ? "Remove star" : "Star";
        case ContextAction::Archive:
            return "Archive";
        case ContextAction::Delete:
            return "Delete";
        case ContextAction::MoveToInbox:
            return "Move to Inbox";
        case ContextAction::MarkJunk:
            return "Mark as junk";
        case ContextAction::MoveTo:
            return "Move to…";
    }
    return {};
}

QString context_shortcut(ContextAction action) {
    switch (action) {
        case ContextAction::Reply:
            return "R";
        case ContextAction::ToggleRead:
            return "U";
        case ContextAction::ToggleStar:
            return "S";
        case ContextAction::Archive:
            return "E";
        case ContextAction::Delete:
            return "Del";
        // A new action lands here and shows no key until it gets its own case.
        default:
            return {};
    }
}

}  // namespace mail
