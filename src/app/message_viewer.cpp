/*
 * Shows one message file by decoding it into a mail state of its own, without accounts, and
 * letting a single reader pane display it. The file is read and the state filled before the viewer
 * is constructed, so the pane starts with its message already selected. Layout, drawing and input
 * then go to the pane, which shares the state with the viewer.
 */
#include "app/message_viewer.h"

#include <QFile>

#include "engine/decode/decode.h"
#include "host/ui/web/document_engine.h"

namespace mail {

namespace {

// Message files larger than this are not mail a person reads in a window.
constexpr qint64 kMaxMessageBytes = 64 * 1024 * 1024;

}  // namespace

host::Result<std::unique_ptr<MessageViewer>> MessageViewer::open(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return host::Error{QString("cannot open %1: %2").arg(path, file.errorString())};
    // Tested before readAll, so an oversized file is refused without being loaded into memory.
    if (file.size() > kMaxMessageBytes)
        return host::Error{QString("%1 is too large to be a message").arg(path)};
    const QByteArray raw = file.readAll();
    auto message = decode_message(raw, date_header_minutes(raw).value_or(0), FolderRole::Inbox);
    if (!message) return host::Error{QString("%1 does not hold a mail message").arg(path)};
    message->read = true;

    auto state = std::make_shared<MailState>(std::vector<AccountRecord>{}, 0, host::ImageStore());
    // The id is taken before the next line moves the message away.
    state->reader_message = message->id;
    state->mailbox.insert(std::move(*message));
    return std::unique_ptr<MessageViewer>(new MessageViewer(std::move(state)));
}

// reader_ is built from the member state_, which works because state_ is declared first and so
// initialised first.
MessageViewer::MessageViewer(std::shared_ptr<MailState> state)
    : state_(std::move(state)), reader_(std::make_unique<Pane>(PaneKind::Reader, state_)) {
    reader_->set_web_engine(std::make_unique<host::web::DocumentEngine>(), true);
}

void MessageViewer::apply_layout(const QRectF& bounds) {
    host::Widget::apply_layout(bounds);
    reader_->apply_layout(bounds);
}

void MessageViewer::draw(host::Canvas& canvas, const host::Theme& theme) {
    canvas.fill_rect(bounds_, theme.window);
    reader_->draw(canvas, theme);
    reader_->frame_done();
}

host::EventResult MessageViewer::handle_event(const host::InputEvent& event) {
    const host::EventResult result = reader_->handle_event(event);
    // The viewer changes nothing: whatever the reader asked for is dropped.
    state_->requests.clear();
    return result;
}

}  // namespace mail
