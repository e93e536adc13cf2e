// The labels the compose panel's buttons show when the pointer rests on them.
// The format buttons draw a letter or a mark only, so the label is where their
// name and shortcut are read.
#include "views/compose/compose_view.h"

namespace mail {

namespace {

std::optional<QString> target_tooltip(ComposeTarget target, bool corner, bool show_cc_bcc) {
    switch (target) {
        case ComposeTarget::SendButton:
            return QString("Send message");
        case ComposeTarget::DiscardButton:
            return QString("Discard");
        case ComposeTarget::SaveDraftButton:
            return QString("Save as draft");
        case ComposeTarget::AttachButton:
            return QString("Attach files");
        case ComposeTarget::CcBccToggle:
            return QString(show_cc_bcc ? "Hide Cc and Bcc" : "Show Cc and Bcc");
        case ComposeTarget::PlacementButton:
            return QString(corner ? "Move to the middle of the window" : "Dock in the corner");
        case ComposeTarget::CloseButton:
            return QString("Close (Esc)");
        case ComposeTarget::FormatToggle:
            return QString("Switch between rich text and plain text");
        case ComposeTarget::BoldButton:
            return QString("Bold (Ctrl+B)");
        case ComposeTarget::ItalicButton:
            return QString("Italic (Ctrl+I)");
        case ComposeTarget::UnderlineButton:
            return QString("Underline (Ctrl+U)");
        case ComposeTarget::Heading1Button:
            return QString("Large heading");
        case ComposeTarget::Heading2Button:
            return QString("Small heading");
        case ComposeTarget::BulletButton:
            return QString("Bulleted list");
        case ComposeTarget::NumberedButton:
            return QString("Numbered list");
        case ComposeTarget::QuoteButton:
            return QString("Quote");
        case ComposeTarget::LinkButton:
            return QString("Insert link");
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<QString> ComposeView::tooltip(const QPointF& point) const {
    if (!is_open()) return std::nullopt;
    // The last region containing the point is the one drawn on top.
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it)
        if (it->rect.contains(point)) return target_tooltip(it->target, corner_, show_cc_bcc_);
    return std::nullopt;
}

}  // namespace mail
