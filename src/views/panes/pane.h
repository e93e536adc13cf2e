#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "host/ui/layout.h"
#include "host/ui/widget.h"
#include "views/panes/list_metrics.h"
#include "views/state.h"

namespace host {
class TextInput;
class WebView;
class WebViewEngine;
class EmptyState;
class TextRenderer;
}  // namespace host

namespace mail {

// Shown above the body of a message the decoder could not take in whole.
inline constexpr const char* kPartsLeftOutNote =
    "Some parts of this message are not shown because it has too many parts or they are nested "
    "too deeply.";

enum class PaneKind : std::uint8_t { Sidebar = 0, List = 1, Reader = 2 };

// What a clickable part of a pane does. The numbers are stable: automation and
// the accessibility tree name regions by them.
enum class HitTarget : std::uint8_t {
    ComposeButton = 0,
    AccountRow = 1,
    AccountToggle = 2,
    AccountSettings = 3,
    AddAccount = 4,
    FolderRow = 5,
    MessageRow = 6,
    RowStar = 7,
    SearchField = 8,
    ClearSearch = 9,
    Refresh = 10,
    BulkToggle = 11,
    SelectAll = 12,
    BulkAction = 13,
    ReaderReply = 14,
    ReaderArchive = 15,
    ReaderDelete = 16,
    ReaderStar = 17,
    ReaderMarkUnread = 18,
    ListScrollBar = 19,
    SearchServer = 20,
    // One of an account's server folders without a role (views/server_folders.h).
    ServerFolderRow = 21,
};

// One clickable part. Drawing, pointer handling and tooltips all read the same
// list, so what is drawn is what reacts.
struct HitRegion {
    QRectF rect;
    HitTarget target = HitTarget::ComposeButton;
    std::uint8_t detail = 0;  // folder role, bulk operation, or a server folder's depth
    MessageId message{};      // rows only
    std::uint64_t index = 0;  // account index
    QByteArray mailbox;       // server folder rows only: the mailbox
    QString label;            // server folder rows only: what the row says
    // Server folder rows only: false for a parent shown only to hold its
    // children, as the listing said when the regions were laid out.
    bool selectable = true;
    // Server folder rows only: the unread count the listing gave the folder
    // when the regions were laid out.
    std::optional<std::size_t> listed_unread;
    // Half-open: a point on the right or bottom edge belongs to the neighbour.
    bool contains(const QPointF& point) const;
};

// A clickable attachment chip drawn by the reader.
struct AttachmentChip {
    QRectF rect;
    MessageId message{};
    std::size_t index = 0;
};

// The seven folders in the order the sidebar lists them.
const std::vector<FolderRole>& sidebar_folders();
// The folders the sidebar lists for one account (by index), in that order:
// the roles its server has a mailbox for (Starred always), or all seven
// until its folder listing arrives.
std::vector<FolderRole> sidebar_folders(const MailState& state, std::size_t account);
// "Inbox", "Starred", ...
QString folder_display_name(FolderRole role);
// The host icon name the sidebar draws beside a folder: "inbox", "star", ...
QString folder_icon(FolderRole role);

// One of the three panes of the main window: the sidebar, the message list or
// the reader. Panes change the shared MailState and queue requests for MailApp;
// they never call it.
class Pane : public host::Widget {
  public:
    Pane(PaneKind kind, std::shared_ptr<MailState> state);
    ~Pane() override;
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    PaneKind kind() const { return kind_; }
    // "mail_sidebar", "mail_list", "mail_reader".
    QString key() const;
    QString widget_name() const override;

    // The mail document mailbox changes are recorded in; also taken from each
    // sync. Without one, changes stay in memory only.
    void set_document(Document* document) { document_ = document; }
    // The host text scale; geometry and the narrow breakpoint follow it.
    void set_text_scale(qreal scale);
    qreal text_scale() const { return text_scale_; }

    void sync(host::UpdateContext& context) override;
    host::NodeId build_layout(host::LayoutTree& tree);
    void apply_layout(const host::LayoutTree& tree, host::NodeId node, const QPointF& origin = {});
    void apply_layout(const QRectF& bounds) override;
    void draw(host::Canvas& canvas, const host::Theme& theme) override;
    host::EventResult handle_event(const host::InputEvent& event) override;

    // What the pane says about the point, or none.
    std::optional<QString> tooltip(const QPointF& point);
    // The same for the controls only (buttons, chips, the search field, links):
    // rows say what they are in their own text, so they offer none.
    std::optional<QString> control_tooltip(const QPointF& point);
    const std::vector<HitRegion>& hit_regions() const { return hit_regions_; }
    // The frontmost region containing the point (later regions win).
    const HitRegion* hit(const QPointF& point) const;

    bool needs_animation_frame() const override;
    bool needs_idle_sync() const override;
    std::optional<host::Clock::time_point> next_wake() const override;
    bool needs_frame() const { return needs_frame_; }
    // The frame was drawn: clears needs_frame and tells the search field and
    // the web view.
    void frame_done();

    // List: the row sizes in force (the defaults until the first draw).
    RowMetrics row_metrics() const;
    host::TextInput* search_input() { return search_input_.get(); }
    // List: how far the rows are scrolled, in pixels from the first row, and
    // the most they can be.
    qreal list_scroll() const { return scroll_; }
    qreal list_scroll_range() const;
    // List: the area the rows scroll in, below the header (and the bulk bar).
    QRectF list_row_area() const;
    // List: the scroll bar's thumb; none while every row fits.
    std::optional<QRectF> list_scroll_thumb() const;
    // List: the lasting note above the rows while the active account's server
    // cannot be reached and the folder shows what is saved (offline_notice.cpp).
    bool offline_notice_shown() const;

    // Reader: the engine the web view runs on. Used at the first HTML message;
    // a later call replaces the web view.
    void set_web_engine(std::unique_ptr<host::WebViewEngine> engine, bool renders);
    host::WebView& ensure_web_view();
    host::WebView* web_view() { return web_view_.get(); }
    std::optional<QRectF> remote_images_chip() const { return remote_chip_; }
    const std::vector<AttachmentChip>& attachment_chips() const { return attachment_chips_; }
    bool remote_images_allowed() const { return remote_allowed_; }

  private:
    struct Swipe {
        MessageId message;
        qreal distance = 0;
    };
    struct Press {
        MessageId message;
        QPointF point;
    };
    struct LoadedDocument {
        MessageId message;
        bool block = true;
        bool operator==(const LoadedDocument&) const = default;
    };

    qreal clamped_scale() const;
    QRectF shell_button() const;
    qreal title_inset() const;
    Document& document();

    void rebuild_hit_regions();
    void build_sidebar_regions();
    // Sidebar: the area below the compose button that the accounts and their
    // folders scroll in.
    QRectF sidebar_viewport() const;
    void draw_server_folder_row(host::Canvas& canvas, const host::Theme& theme,
                                const HitRegion& region);
    void draw_sidebar_scroll_bar(host::Canvas& canvas, const host::Theme& theme);
    void build_list_regions();
    void follow_listing();
    void scroll_list_to(qreal offset);
    std::optional<QRectF> list_scroll_track() const;
    host::EventResult handle_list_key(const host::KeyEvent& key);
    bool handle_scroll_drag(const host::PointerEvent& event);
    void build_reader_regions();
    bool reader_compact() const;
    const MailMessage* open_message() const;

    void draw_sidebar(host::Canvas& canvas, const host::Theme& theme);
    void draw_list(host::Canvas& canvas, const host::Theme& theme);
    void draw_list_header(host::Canvas& canvas, const host::Theme& theme);
    QString list_title() const;
    std::size_t list_count() const;
    qreal list_title_room(const host::TextRenderer& r) const;
    void draw_bulk_bar(host::Canvas& canvas, const host::Theme& theme);
    void draw_search_field(host::Canvas& canvas, const host::Theme& theme, const QRectF& rect);
    void draw_row(host::Canvas& canvas, const host::Theme& theme, const QRectF& rect,
                  const MailMessage& message, std::size_t count);
    void draw_list_scroll_bar(host::Canvas& canvas, const host::Theme& theme);
    void draw_list_empty(host::Canvas& canvas, const host::Theme& theme);
    // The row after the search results that searches the server (list_server_search.cpp).
    bool server_row_shown() const;
    std::size_t list_row_count() const;
    void draw_server_search_row(host::Canvas& canvas, const host::Theme& theme, const QRectF& rect);
    // The offline note's share of the list (offline_notice.cpp): the height it
    // takes above the rows (0 while it is not shown), its drawing, and the
    // empty state that says Mail is offline.
    qreal list_notice_height() const;
    void draw_offline_notice(host::Canvas& canvas, const host::Theme& theme);
    bool offline_empty_texts(QString& icon, QString& title, QString& text) const;
    QString active_account_key() const;
    // Reader: the body of a message that is not held yet (offline_notice.cpp).
    void draw_body_placeholder(host::Canvas& canvas, const host::Theme& theme,
                               const MailMessage& message, qreal top);
    void draw_reader(host::Canvas& canvas, const host::Theme& theme);
    qreal draw_reader_toolbar(host::Canvas& canvas, const host::Theme& theme,
                              const MailMessage& open);
    void draw_reader_body(host::Canvas& canvas, const host::Theme& theme, const MailMessage& newest,
                          qreal top);
    qreal draw_html_body(host::Canvas& canvas, const host::Theme& theme, const MailMessage& newest,
                         const QRectF& rect);
    void draw_status_chip(host::Canvas& canvas, const host::Theme& theme, const QRectF& body,
                          bool rendered);
    void draw_attachment_chips(host::Canvas& canvas, const host::Theme& theme,
                               const MailMessage& message, qreal top);

    host::EventResult handle_pointer(const host::PointerEvent& event);
    host::EventResult handle_search_input(const host::InputEvent& event);
    bool handle_reader_chips(const QPointF& point);
    void press_target(const HitRegion& region, const QPointF& point);
    void press_bulk_action(BulkOperation operation);
    void archive(const MessageId& id);
    void remove(const MessageId& id);
    void unfocus_search();
    std::optional<QString> region_tooltip(const HitRegion& region) const;
    std::optional<QPointF> hover() const { return hover_; }
    bool hovered(const QRectF& rect) const { return hover_ && rect.contains(*hover_); }

    PaneKind kind_;
    std::shared_ptr<MailState> state_;
    Document* document_ = nullptr;
    std::unique_ptr<Document> fallback_document_;
    qreal text_scale_ = 1;
    std::optional<RowMetrics> row_metrics_;
    qreal list_title_room_ = 0;    // list: width the header title and count need
    qreal offline_notice_h_ = 72;  // list: the offline note's height, as last measured
    // List: the scroll position, and what it was last set for: the listing
    // (folder and search text) and the open message it last brought into view.
    qreal scroll_ = 0;
    // Sidebar: how far the accounts and folders are scrolled, and their height.
    qreal sidebar_scroll_ = 0;
    qreal sidebar_content_h_ = 0;
    // Sidebar: the open folder it last brought into view (account, role,
    // server folder), so a folder opened from elsewhere (a notification, the
    // keyboard, D-Bus) is scrolled to once, and the wheel is left alone after.
    std::optional<std::tuple<std::size_t, FolderRole, QByteArray>> revealed_folder_;
    std::optional<std::tuple<FolderRole, QByteArray, QString>> scrolled_listing_;
    std::optional<MessageId> kept_in_view_;
    // List: the row at the top of the view and how far into it, so that
    // mail arriving above (or leaving) while the list is scrolled down moves
    // no row in view.
    struct ScrollAnchor {
        MessageId message;
        qreal offset = 0;
        std::uint64_t revision = 0;
    };
    std::optional<ScrollAnchor> scroll_anchor_;
    std::optional<qreal> thumb_grip_;  // where the dragged thumb was taken, from its top
    std::unique_ptr<host::TextInput> search_input_;
    std::unique_ptr<host::EmptyState> empty_state_;
    std::vector<HitRegion> hit_regions_;
    std::optional<Swipe> swipe_;
    std::optional<Press> press_;
    std::optional<QPointF> hover_;
    bool needs_frame_ = true;

    // Reader only.
    std::unique_ptr<host::WebViewEngine> engine_slot_;
    bool engine_renders_ = false;
    bool engine_taken_ = false;
    std::unique_ptr<host::WebView> web_view_;
    std::optional<MessageId> remote_message_;
    bool remote_allowed_ = false;
    std::optional<LoadedDocument> loaded_;
    std::optional<QRectF> remote_chip_;
    std::vector<AttachmentChip> attachment_chips_;
};

// The narrow layout is in force below 860 px × the text scale (never below 1).
bool is_narrow_width(qreal window_width, qreal text_scale);

}  // namespace mail
