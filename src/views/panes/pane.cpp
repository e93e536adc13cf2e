/*
 * Holds what the three kinds of mail pane share: layout, hit testing, frame bookkeeping and
 * ownership of the search field and web view. One class serves all kinds, and kind_ picks the
 * behaviour. apply_layout stores the bounds and rebuilds the hit regions, draw rebuilds them again
 * before handing over to the drawing for its kind, and hit searches that same list. Changes mark
 * needs_frame_, which frame_done clears once the frame is out.
 */
#include "views/panes/pane.h"

#include <algorithm>

#include "host/core/document/crdt.h"
#include "host/ui/web/test_engine.h"
#include "host/ui/web/web_view.h"
#include "host/ui/widgets/empty_state.h"
#include "host/ui/widgets/text_input.h"

namespace mail {

// QRectF::contains also accepts points on the right and bottom edges, so two touching regions
// would both claim a shared edge.
bool HitRegion::contains(const QPointF& point) const {
    return rect.left() <= point.x() && point.x() < rect.right() && rect.top() <= point.y() &&
           point.y() < rect.bottom();
}

const std::vector<FolderRole>& sidebar_folders() {
    static const std::vector<FolderRole> order = {
        FolderRole::Inbox,   FolderRole::Starred, FolderRole::Sent,  FolderRole::Drafts,
        FolderRole::Archive, FolderRole::Junk,    FolderRole::Trash,
    };
    return order;
}

std::vector<FolderRole> sidebar_folders(const MailState& state, std::size_t account) {
    // An unknown account gets no folders at all, not the full default list.
    if (account >= state.accounts.size()) return {};
    const auto known =
        state.server_roles.constFind(account_key(state.accounts[account].config.email));
    // A missing entry differs from an empty one: with an empty entry only Starred is left below.
    if (known == state.server_roles.constEnd()) return sidebar_folders();
    std::vector<FolderRole> out;
    // Walking the fixed order, not the server's, keeps the sidebar order stable and lists a role
    // once even if the server names it twice.
    for (FolderRole role : sidebar_folders())
        if (role == FolderRole::Starred ||
            std::find(known->begin(), known->end(), role) != known->end())
            out.push_back(role);
    return out;
}

QString folder_display_name(FolderRole role) {
    switch (role) {
        case FolderRole::Inbox:
            return "Inbox";
        case FolderRole::Starred:
            return "Starred";
        case FolderRole::Sent:
            return "Sent";
        case FolderRole::Drafts:
            return "Drafts";
        case FolderRole::Archive:
            return "Archive";
        case FolderRole::Trash:
            return "Trash";
        case FolderRole::Junk:
            return "Junk";
        case FolderRole::Other:
            return "Folder";
    }
    // Reached only by a value outside the enum, which a cast from a stored number can produce.
    return "Inbox";
}

bool is_narrow_width(qreal window_width, qreal text_scale) {
    // At scale 1.5 the limit is 1290, so 1289 is narrow and 1290 is not. The scale is used as
    // given, without clamped_scale.
    return window_width < std::max(860 * text_scale, qreal(1));
}

Pane::Pane(PaneKind kind, std::shared_ptr<MailState> state)
    : kind_(kind), state_(std::move(state)) {
    if (kind_ == PaneKind::List) {
        // The list draws its own box and placeholder around the input.
        search_input_ = host::TextInput::local();
        search_input_->set_framed(false);
        search_input_->set_placeholder({});
        search_input_->with_test_id("mail_search");
        empty_state_ = std::make_unique<host::EmptyState>("inbox", QString(), QString());
    }
}

// Defined here because the header only forward-declares the widget types, and unique_ptr needs
// them complete to delete them.
Pane::~Pane() = default;

QString Pane::key() const {
    switch (kind_) {
        case PaneKind::Sidebar:
            return "mail_sidebar";
        case PaneKind::List:
            return "mail_list";
        case PaneKind::Reader:
            return "mail_reader";
    }
    return {};
}

QString Pane::widget_name() const {
    switch (kind_) {
        case PaneKind::Sidebar:
            return "MailSidebar";
        case PaneKind::List:
            return "MailList";
        case PaneKind::Reader:
            return "MailReader";
    }
    return {};
}

void Pane::set_text_scale(qreal scale) {
    if (scale != text_scale_) row_metrics_.reset();  // fonts changed: measure again
    text_scale_ = scale;
    needs_frame_ = true;
}

void Pane::sync(host::UpdateContext& context) {
    // A sync without a document keeps the earlier pointer, which the pane does not own.
    if (context.document) document_ = context.document;
    if (search_input_) search_input_->sync(context);
}

host::NodeId Pane::build_layout(host::LayoutTree& tree) {
    return tree.add(host::LayoutStyle::flex());
}

void Pane::apply_layout(const host::LayoutTree& tree, host::NodeId node, const QPointF& origin) {
    apply_layout(tree.rect(node).translated(origin));
}

void Pane::apply_layout(const QRectF& bounds) {
    // Compare before storing, or a resize would go unnoticed. The regions are rebuilt even for
    // equal bounds.
    if (bounds != bounds_) needs_frame_ = true;
    bounds_ = bounds;
    rebuild_hit_regions();
}

Document& Pane::document() {
    if (document_) return *document_;
    // Made on first need and then kept, so repeated calls without a host document reach the same
    // one.
    if (!fallback_document_) fallback_document_ = std::make_unique<Document>();
    return *fallback_document_;
}

qreal Pane::clamped_scale() const {
    return std::clamp(text_scale_, qreal(0.5), qreal(4));
}

QRectF Pane::shell_button() const {
    if (state_->shell_button) return *state_->shell_button;
    return QRectF(bounds_.left() + 12, bounds_.top() + 12, 36, 36);
}

qreal Pane::title_inset() const {
    // Measured from the pane's left edge: with the fallback button this is 12 + 36 + 4 = 52.
    const qreal beside_button = shell_button().right() - bounds_.left() + 4;
    switch (kind_) {
        case PaneKind::Sidebar:
            return beside_button;
        case PaneKind::List:
            if (!state_->narrow && state_->sidebar_shown) return 20;
            return beside_button;
        case PaneKind::Reader:
            return state_->narrow && state_->reader_page ? 118 : 20;
    }
    return 20;
}

const HitRegion* Pane::hit(const QPointF& point) const {
    // Sidebar rows scrolled up under the header are out of reach there.
    const bool in_header = kind_ == PaneKind::Sidebar && point.y() < sidebar_viewport().top();
    // Goes backwards so the region added last wins. The pointer leads into hit_regions_, so copy
    // the region before anything rebuilds the list.
    for (auto it = hit_regions_.rbegin(); it != hit_regions_.rend(); ++it)
        if (it->contains(point) && (!in_header || it->target == HitTarget::ComposeButton))
            return &*it;
    return nullptr;
}

RowMetrics Pane::row_metrics() const {
    return row_metrics_ ? *row_metrics_ : RowMetrics::defaults();
}

const MailMessage* Pane::open_message() const {
    if (!state_->reader_message) return nullptr;
    return state_->lookup(*state_->reader_message);
}

bool Pane::needs_animation_frame() const {
    return kind_ == PaneKind::Reader && web_view_ && engine_renders_ &&
           web_view_->needs_animation_frame();
}

bool Pane::needs_idle_sync() const {
    // state_->redraw is shared through MailState, and frame_done does not clear it.
    return needs_frame_ || state_->redraw || (search_input_ && search_input_->needs_refresh());
}

std::optional<host::Clock::time_point> Pane::next_wake() const {
    // The caret blinks only while the search field has focus.
    if (search_input_ && state_->search_focused) return search_input_->next_wake();
    return std::nullopt;
}

void Pane::frame_done() {
    needs_frame_ = false;
    if (search_input_) {
        search_input_->frame_done();
        search_input_->refresh_done();
    }
    if (web_view_) web_view_->frame_done();
}

void Pane::set_web_engine(std::unique_ptr<host::WebViewEngine> engine, bool renders) {
    engine_slot_ = std::move(engine);
    engine_renders_ = renders;
    engine_taken_ = false;
    web_view_.reset();
    // Forgetting what was loaded makes the next web view load its message afresh.
    loaded_.reset();
}

host::WebView& Pane::ensure_web_view() {
    if (!engine_slot_ && !engine_taken_) {
        engine_slot_ = std::make_unique<host::TestEngine>();
        engine_renders_ = false;
    }
    std::unique_ptr<host::WebViewEngine> engine = std::move(engine_slot_);
    if (!engine) engine = std::make_unique<host::TestEngine>();
    // The move emptied the slot. This flag stops a later call from reading that as no engine set
    // and turning engine_renders_ off.
    engine_taken_ = true;
    if (!web_view_) {
        web_view_ = std::make_unique<host::WebView>(std::move(engine));
        web_view_->with_test_id("mail_html_body");
    }
    return *web_view_;
}

void Pane::draw(host::Canvas& canvas, const host::Theme& theme) {
    // Mail state may have changed since the last layout, so drawing starts from fresh regions.
    rebuild_hit_regions();
    switch (kind_) {
        case PaneKind::Sidebar:
            draw_sidebar(canvas, theme);
            break;
        case PaneKind::List:
            draw_list(canvas, theme);
            break;
        case PaneKind::Reader:
            draw_reader(canvas, theme);
            break;
    }
}

}  // namespace mail
