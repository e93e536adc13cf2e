#pragma once

// The floating compose panel: a movable, resizable card with the recipient and
// subject fields, the formatting toolbar, the body (rich text in our own
// editor, or plain text in a host input), the strip of staged attachments, an
// optional link prompt and the Send / Save draft / Discard buttons. MailApp
// owns one for the whole run, places it, forwards input to it and acts on its
// answers; the panel itself never sends, saves or opens pickers.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/core/actions/semantic_action.h"
#include "host/core/result.h"
#include "host/ui/text.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"
#include "host/ui/widgets/text_input.h"
#include "store/local_state.h"
#include "store/message.h"
#include "views/wysiwyg/rich_text_editor.h"

namespace mail {

// The field of the compose panel that takes the keys.
enum class ComposeField : std::uint8_t { None = 0, To = 1, Cc = 2, Bcc = 3, Subject = 4, Body = 5 };

enum class ComposeTarget : std::uint8_t {
    TitleBar = 0,
    SendButton = 1,
    DiscardButton = 2,
    SaveDraftButton = 3,
    AttachButton = 4,
    CcBccToggle = 5,
    PlacementButton = 6,
    CloseButton = 7,
    FormatToggle = 8,
    ToField = 9,
    CcField = 10,
    BccField = 11,
    SubjectField = 12,
    BodyArea = 13,
    BoldButton = 14,
    ItalicButton = 15,
    UnderlineButton = 16,
    Heading1Button = 17,
    Heading2Button = 18,
    BulletButton = 19,
    NumberedButton = 20,
    QuoteButton = 21,
    LinkButton = 22,
    PromptInput = 23,
    PromptAdd = 24,
    PromptCancel = 25,
    FromChoice = 26,  // the sending account, shown with two accounts or more
};

// An account a message can be sent from: its account_key and how it reads.
struct FromChoice {
    QString account;
    QString label;
    bool operator==(const FromChoice&) const = default;
};

struct ComposeRegion {
    QRectF rect;
    ComposeTarget target;
};

enum class ResizeEdge : std::uint8_t {
    Right = 0,
    Bottom = 1,
    BottomRight = 2,
    Left = 3,
    BottomLeft = 4
};

struct ComposeDrag {
    enum class Kind { None, Move, Resize };
    Kind kind = Kind::None;
    QPointF grab;  // move: pointer minus the panel's top-left at the press
    ResizeEdge edge = ResizeEdge::Right;
    QPointF press;  // resize: pointer at the press
    QRectF start;   // resize: bounds at the press
};

// Measured sizes; the starting values hold until the first draw measures.
struct ComposeMetrics {
    qreal scale = 1;
    qreal header_h = 38;
    qreal small_line_h = 15;
    qreal field_h = 32;
    qreal toolbar_h = 36;
    qreal button_h = 36;
    qreal cc_bcc_w = 64;
    qreal attach_w = 84;
    qreal format_w = 96;
    qreal send_w = 96;
    qreal save_w = 110;
    qreal discard_w = 96;
    qreal add_w = 66;
    qreal cancel_w = 72;
    bool operator==(const ComposeMetrics&) const = default;
};

// What the panel asks of the application after an event or semantic action.
enum class ComposeAnswer : std::uint8_t {
    Handled = 0,
    Attach = 1,
    Send = 2,
    SaveDraft = 3,
    Relayout = 4,
    NotHandled = 5,
};

class ComposeView {
  public:
    static constexpr qreal kMinWidth = 380;
    static constexpr qreal kMinHeight = 340;

    explicit ComposeView(ComposeFormat format);
    ~ComposeView();
    ComposeView(const ComposeView&) = delete;
    ComposeView& operator=(const ComposeView&) = delete;

    // Opens the panel on an empty message.
    void reset();
    // A reply or forward: reset, then To, Subject (also the title) and the body.
    void prefill(const QString& to, const QString& subject, const QString& body);
    // A stored draft: reset, then every field, the attachments and the body.
    void load_draft_data(const DraftData& draft);
    // The draft as typed: recipients are not trimmed or parsed here.
    DraftData draft_data() const;
    void close();

    bool is_open() const { return open_; }
    // Counts the messages the panel has held: every reset and every close
    // starts a new one, so work begun for one message (a send, a file picked
    // to attach) can tell whether the panel still holds it.
    std::uint64_t session() const { return session_; }
    ComposeFormat format() const { return format_; }
    const QString& title() const { return title_; }
    ComposeField focus() const { return focus_; }
    bool show_cc_bcc() const { return show_cc_bcc_; }
    const std::vector<DraftAttachment>& attachments() const { return attachments_; }
    bool has_invitation() const { return calendar_ics_.has_value(); }

    // The accounts the From row offers; kept across messages. The row shows
    // only when there is a choice (two accounts or more).
    void set_from_choices(std::vector<FromChoice> choices);
    const std::vector<FromChoice>& from_choices() const { return from_choices_; }
    // The sending account (account_key); empty until one is chosen.
    const QString& from_account() const { return from_account_; }
    void set_from_account(const QString& account);
    // The next account of the From row, after the last the first.
    void cycle_from_account();

    // Set by every change; the application redraws and clears it.
    bool dirty() const;
    void clear_dirty();

    // Fields and body.
    void set_focus(ComposeField field);
    host::TextInput* focused_input();
    host::TextInput& input(ComposeField field);
    RichTextEditor& editor() { return *editor_; }
    host::TextInput& body_input() { return *body_input_; }
    void toggle_format();
    void set_show_cc_bcc(bool show);
    void open_link_prompt();
    void confirm_link_prompt();
    void close_link_prompt();
    bool link_prompt_open() const { return link_prompt_ != nullptr; }
    host::TextInput* link_prompt() { return link_prompt_.get(); }
    // Appends a staged attachment within the draft limits; the refusal text otherwise.
    host::Status add_attachment(const DraftAttachment& attachment);
    void remove_attachment(std::size_t index);

    // Placement and layout.
    void place(const QRectF& area);
    void layout();
    void set_text_scale(qreal scale);
    bool corner() const { return corner_; }
    void flip_placement();
    bool placed() const { return placed_; }
    const QRectF& bounds() const { return bounds_; }
    const QRectF& area() const { return area_; }
    const ComposeMetrics& metrics() const { return metrics_; }
    const std::vector<ComposeRegion>& regions() const { return regions_; }
    std::optional<QRectF> region(ComposeTarget target) const;
    // What the panel's button under the point does, with its shortcut; none
    // over the fields, the title bar and the body (compose_tooltip.cpp).
    std::optional<QString> tooltip(const QPointF& point) const;

    // Drawing (nothing while closed) and input.
    void draw(host::Canvas& canvas, const host::Theme& theme);
    // Pointer events in window coordinates (already divided by the window
    // scale); presses outside the panel are not the panel's and answer
    // NotHandled.
    ComposeAnswer handle_event(const host::InputEvent& event);
    bool dragging() const { return drag_.kind != ComposeDrag::Kind::None; }
    // When the focused input's caret blinks next (none while closed).
    std::optional<host::Clock::time_point> next_wake() const;
    // The part after "mail.compose:".
    ComposeAnswer perform_compose_action(const QString& id, const host::SemanticAction& action);
    std::optional<host::AccessNode> accessibility() const;
    // The format changed since the last call (the window lays out again and
    // the preference is written).
    bool take_format_changed() { return std::exchange(format_changed_, false); }

  private:
    void load_body(const QString& text);
    void clamp();
    void measure(const host::TextRenderer& renderer, const host::Theme& theme);
    ComposeAnswer press(const host::PointerEvent& pointer);
    ComposeAnswer press_region(ComposeTarget target, const host::PointerEvent& pointer);
    void drag_to(const QPointF& point);
    ComposeAnswer key(const host::KeyEvent& key);
    std::optional<ComposeTarget> target_at(const QPointF& point) const;
    bool toolbar_active(ComposeTarget target) const;
    void draw_frame(host::Canvas& canvas, const host::Theme& theme, const host::TextRenderer& text);
    void draw_fields(host::Canvas& canvas, const host::Theme& theme,
                     const host::TextRenderer& text);
    void draw_toolbar(host::Canvas& canvas, const host::Theme& theme,
                      const host::TextRenderer& text);
    void draw_body(host::Canvas& canvas, const host::Theme& theme, const host::TextRenderer& text);
    void draw_prompt(host::Canvas& canvas, const host::Theme& theme,
                     const host::TextRenderer& text);
    void draw_buttons(host::Canvas& canvas, const host::Theme& theme);
    void draw_from(host::Canvas& canvas, const host::Theme& theme, const host::TextRenderer& text);
    void mark_dirty() { dirty_ = true; }

    std::unique_ptr<host::TextInput> to_input_, cc_input_, bcc_input_, subject_input_;
    std::unique_ptr<RichTextEditor> editor_;
    std::unique_ptr<host::TextInput> body_input_;
    std::unique_ptr<host::TextInput> link_prompt_;
    std::vector<DraftAttachment> attachments_;
    std::vector<FromChoice> from_choices_;
    QString from_account_;
    // A loaded draft's calendar invitation travels on with the message: the
    // panel cannot edit it, but sending must not drop it.
    std::optional<QString> calendar_ics_;
    // The message a reply or forward answers, written into its threading headers.
    std::optional<QString> in_reply_to_;
    QStringList references_;
    // The message a forward forwards, marked $Forwarded once it is sent.
    std::optional<QString> forwards_;
    QString title_;
    std::vector<ComposeRegion> regions_;
    QRectF bounds_;
    QRectF area_;
    ComposeMetrics metrics_;
    QPointF pointer_{-1, -1};
    ComposeDrag drag_;
    ComposeFormat format_;
    ComposeField focus_ = ComposeField::None;
    bool open_ = false;
    std::uint64_t session_ = 0;
    bool corner_ = false;
    bool placed_ = false;
    bool show_cc_bcc_ = false;
    bool dirty_ = false;
    bool format_changed_ = false;
    bool pointer_in_body_ = false;  // a press in the body is being dragged
    qreal text_scale_ = 1;
    // Kept from layout for drawing.
    QRectF body_rect_, strip_rect_, prompt_rect_;
};

}  // namespace mail
