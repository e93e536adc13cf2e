#pragma once

// A window on a small mailbox of one account, without a worker unless asked,
// and the input events the tests send it.

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <mutex>

#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"

namespace mail::testing {

// The id depends on n alone, so message(3) and message(3, FolderRole::Trash) name the same
// message, and either can be passed to find.
inline MailMessage message(int n, FolderRole folder = FolderRole::Inbox, bool read = false) {
    MailMessage m;
    m.message_id = QString("<w%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = QString("Message %1").arg(n);
    m.body = QString("Body of message %1").arg(n);
    m.date = 1000 + n;
    m.read = read;
    m.folder = folder;
    return m;
}

// Messages 1 to count, each answering the one before: one conversation.
inline std::vector<MailMessage> conversation(int count) {
    std::vector<MailMessage> thread;
    for (int n = 1; n <= count; ++n) {
        MailMessage m = message(n);
        if (n > 1) m.thread_ref = thread.back().message_id;
        thread.push_back(m);
    }
    return thread;
}

// The list row that stands for the whole conversation.
inline MessageId conversation_row(const MailState& state, const std::vector<MailMessage>& thread) {
    for (const VisibleEntry& entry : state.visible_messages())
        if (entry.count == thread.size()) return entry.representative;
    ADD_FAILURE() << "the conversation is not one row";
    return thread.front().id;
}

inline host::KeyEvent key(int code, QString text = {}, Qt::KeyboardModifiers modifiers = {}) {
    return host::KeyEvent{true, code, std::move(text), modifiers};
}

// A typed character, with the key code Qt gives it.
inline host::KeyEvent typed(QChar c, Qt::KeyboardModifiers modifiers = {}) {
    const QChar upper = c.toUpper();
    // Qt's codes for A to Z run in order, so 'c' becomes Key_A + 2, which is Key_C. Other
    // characters such as '/' or '1' use their own code, which equals Qt's key value for them. The
    // text keeps the case that was typed.
    const int code = upper.isLetter() ? Qt::Key_A + (upper.unicode() - 'A') : c.unicode();
    return host::KeyEvent{true, code, QString(c), modifiers};
}

inline host::PointerEvent press(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    host::PointerEvent event;
    event.kind = host::PointerEvent::Kind::Down;
    event.position = at;
    event.button = button;
    return event;
}

inline host::PointerEvent wheel(QPointF at, qreal dy) {
    host::PointerEvent event;
    event.kind = host::PointerEvent::Kind::Scroll;
    event.position = at;
    event.scroll = QPointF(0, dy);
    return event;
}

// Records the kinds of the commands it receives; fetches end with an empty
// folder, or with Finished alone while `silent` is set. A `script` answers
// every command in their place (it runs on the engine thread, under the mutex).
class RecordingBackend : public MailBackend {
  public:
    struct Shared {
        std::mutex mutex;
        std::vector<CommandKind> received;
        std::vector<EngineCommand> commands;  // the same, whole
        bool silent = false;
        std::function<void(const EngineCommand&, const EventSender&)> script;
        // What a SearchServer is answered with, and the searches asked for.
        std::vector<MailMessage> search_found;
        std::optional<QString> search_fails;  // the Failed sentence, when set
        std::vector<EngineCommand::SearchServer> searches;
    };
    explicit RecordingBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void handle(EngineCommand command, const EventSender& events) override {
        std::lock_guard lock(shared_->mutex);
        shared_->received.push_back(command.kind());
        shared_->commands.push_back(command);
        if (shared_->script) return shared_->script(command, events);
        if (command.kind() == CommandKind::FetchFolder && !shared_->silent)
            events.send(folder_fetched(std::get<EngineCommand::FetchFolder>(command.payload).folder,
                                       command.request, "me@example.com", {}));
        if (const auto* search = std::get_if<EngineCommand::SearchServer>(&command.payload)) {
            shared_->searches.push_back(*search);
            if (shared_->search_fails)
                events.send(EngineEvent{EngineEvent::Failed{command.kind(), command.request,
                                                            "search", *shared_->search_fails}});
            else
                events.send(EngineEvent{EngineEvent::SearchFound{command.request, "me@example.com",
                                                                 shared_->search_found}});
        }
    }

  private:
    std::shared_ptr<Shared> shared_;
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }

    // With a worker, the first update already sends requests, so they may still be pending on
    // return and settle is needed to finish them. A second call destroys the earlier app, and
    // references to it with it, but keeps the document and the command list.
    MailApp& make_app(QSizeF size = {1280, 800}, bool with_worker = false, qreal text_scale = 1) {
        StoredConfig config;
        config.email = "me@example.com";
        config.imap_host = "imap.example.com";
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", config)}, 0,
            host::ImageStore());
        std::optional<EngineHandle> worker;
        if (with_worker) worker.emplace(spawn_worker(std::make_unique<RecordingBackend>(backend_)));
        app_ = std::make_unique<MailApp>(state, std::move(worker),
                                         StateLocation::in_directory(dir_.path()));
        // Both values are stored before the calls below, because update reads the scale and layout
        // reads the size.
        text_scale_ = text_scale;
        size_ = size;
        update();
        layout();
        return *app_;
    }

    void add(const MailMessage& m) {
        (void)record_server_state(doc_, m);
        app_->state().mailbox.insert(m);
    }

    void update() {
        host::UpdateContext context{&doc_, host::Clock::now(), {}, text_scale_};
        app_->sync(context);
    }

    void layout() {
        app_->apply_layout(QRectF(QPointF(0, 0), size_));
        app_->refresh_done();
    }

    // Sends the event as the window does: input, then an update and a layout.
    host::EventResult send(const host::InputEvent& event) {
        const host::EventResult result = app_->handle_event(event);
        update();
        layout();
        return result;
    }

    void settle() {
        // Waits at least five seconds before giving up, and then returns without failing the test.
        // It does no layout, so a test that needs positions afterwards must call layout itself.
        for (int i = 0; i < 2500 && !app_->pending_requests().empty(); ++i) {
            update();
            QThread::msleep(2);
        }
        update();
    }

    std::vector<CommandKind> received() {
        std::lock_guard lock(backend_->mutex);
        return backend_->received;
    }

    std::vector<EngineCommand> commands() {
        std::lock_guard lock(backend_->mutex);
        return backend_->commands;
    }

    // Looks up by id and dereferences the result, so the message must be in the mailbox.
    const MailMessage& find(const MailMessage& m) { return *app_->state().mailbox.find(m.id); }

    QTemporaryDir dir_;
    std::shared_ptr<RecordingBackend::Shared> backend_ =
        std::make_shared<RecordingBackend::Shared>();
    host::crdt::Document doc_;
    std::unique_ptr<MailApp> app_;
    qreal text_scale_ = 1;
    QSizeF size_;
};

}  // namespace mail::testing
