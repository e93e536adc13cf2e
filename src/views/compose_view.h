#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "store/local_state.h"
#include "store/message.h"

namespace mail {

// The field of the compose panel that takes the keys.
enum class ComposeField : std::uint8_t { None = 0, To = 1, Cc = 2, Bcc = 3, Subject = 4, Body = 5 };

// The one compose panel of the window: reset or loaded each time mail is
// written, and asked for its DraftData when the draft is saved or sent.
class ComposeView {
  public:
    explicit ComposeView(ComposeFormat format) : format_(format) {}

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
    ComposeFormat format() const { return format_; }
    const QString& title() const { return title_; }
    ComposeField focus() const { return focus_; }
    bool show_cc_bcc() const { return show_cc_bcc_; }
    const std::vector<DraftAttachment>& attachments() const { return attachments_; }

    // Set by every change; the application redraws and clears it.
    bool dirty() const { return dirty_; }
    void clear_dirty() { dirty_ = false; }

  private:
    void load_body(const QString& text);

    ComposeFormat format_;
    bool open_ = false;
    bool show_cc_bcc_ = false;
    bool dirty_ = false;
    ComposeField focus_ = ComposeField::None;
    QString title_;
    QString to_, cc_, bcc_, subject_, body_;
    std::vector<DraftAttachment> attachments_;
};

}  // namespace mail
