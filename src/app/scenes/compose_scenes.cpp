// The compose scenes: a reply draft with a little rich text, and a reply to
// the first inbox message as the reply button opens it.
#include "app/compose/compose_text.h"
#include "app/scenes/sample_scene.h"
#include "views/draw.h"

namespace mail {

namespace {

void open_sample_draft(MailApp& app) {
    DraftData draft;
    draft.to = "Maya Chen <maya@mail.example>";
    draft.subject = "Re: Q3 planning review";
    draft.body =
        "Hi Maya,\n"
        "Thanks for pulling the notes together. Before Thursday I’d like us to:\n"
        "Move the review to 10:00 so design can join\n"
        "Share the draft roadmap by Wednesday\n"
        "Book the small room on the 4th floor\n"
        "Best,\n"
        "Alex";
    app.compose().load_draft_data(draft);
    RichTextEditor& editor = app.compose().editor();
    // Blocks count from 0 and follow the lines of the body: the greeting is 0, the sentence naming
    // Thursday 1, and the three tasks 2 to 4. Adding or removing a line above them shifts these
    // numbers.
    for (std::size_t block : {2u, 3u, 4u}) {
        editor.set_caret({block, 0});
        editor.set_block_kind(BlockKind::of(BlockType::Bullet));
    }
    // "Thursday" in bold.
    const auto thursday = std::size_t(editor.blocks()[1].text().indexOf("Thursday"));
    // The word has to stay in block 1: indexOf gives -1 when it is missing, which the cast turns
    // into a huge offset.
    editor.set_caret({1, thursday});
    // Thursday has 8 letters, so moving the caret 8 on with the selection extended covers just
    // that word.
    editor.set_caret({1, thursday + 8}, true);
    editor.toggle_mark(0);
    // Ends the selection, leaving the caret after the paragraph's last character.
    editor.set_caret({1, editor.blocks()[1].chars.size()});
}

// Builds the reply from the first inbox message with the shared reply helpers; with an empty inbox
// the composer is left untouched.
void open_sample_reply(MailApp& app) {
    const MailState& state = app.state();
    const auto inbox = state.mailbox.folder_messages(FolderRole::Inbox);
    if (inbox.empty()) return;
    const MailMessage& m = *inbox.front();
    DraftData reply;
    reply.to = address_text(m.from);
    reply.subject = reply_subject(m.subject);
    reply.body = reply_body(m);
    thread_reply(reply, m);
    app.offer_from_accounts();
    app.compose().load_draft_data(reply);
    app.compose().set_from_account(state.active_key());
}

}  // namespace

// Both compose names load the same draft, and a name not listed here changes nothing.
void apply_compose_scene(MailApp& app, const QString& scene) {
    if (scene == "compose" || scene == "compose_narrow")
        open_sample_draft(app);
    else if (scene == "reply")
        open_sample_reply(app);
}

}  // namespace mail
