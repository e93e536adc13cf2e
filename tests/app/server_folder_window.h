/*
 * Plays mail servers in memory and drives a MailApp against them. A test fills the Shared block
 * through script(), make_app() builds the app over a FolderServers backend, and act() or settle()
 * runs updates until the requests are answered. The fixture and the backend hold the same Shared
 * block, whose mutex guards each access, so a test can change answers between steps and read back
 * the commands received. What Connect should report has to be scripted before make_app(), while
 * folder contents can change before any later fetch.
 */
#pragma once

// A window over two accounts whose servers the test plays: each with its
// listing (both have a "Projects") and what each of its mailboxes holds,
// every answer complete.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <map>
#include <mutex>

#include "two_accounts_fixture.h"
#include "views/panes/pane.h"
#include "window_fixture.h"

// Readable failures: gtest prints a QString as its text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// PrintTo has to be declared in the namespace of QString, because gtest finds it by
// argument-dependent lookup.
QT_END_NAMESPACE

namespace mail::testing {

// As the server's answer carries it: filed in the mailbox, without an account.
inline MailMessage filed(const QString& email, int n, const QByteArray& mailbox,
                         bool read = false) {
    MailMessage m = owned(email, n, FolderRole::Other, read);
    m.folder_name = mailbox;
    // Only the account is cleared. The id stays as owned() set it, so tests look the stored
    // message up by owned(email, n).id.
    m.account.clear();
    return m;
}

// The path comes from splitting the name at each slash: "Receipts/2026" becomes {"Receipts",
// "2026"}. Leaving unread unset stands for a listing that gives no count, which differs from a
// count of zero.
inline ServerMailbox mailbox(const char* name, std::optional<FolderRole> role = std::nullopt,
                             bool selectable = true,
                             std::optional<std::int64_t> unread = std::nullopt) {
    ServerMailbox out;
    out.name = name;
    out.path = QString::fromUtf8(name).split('/');
    out.role = role;
    out.selectable = selectable;
    out.unread = unread;
    return out;
}

// Each account's server: its listing (both have a "Projects"), and what each
// of its mailboxes holds, every answer complete.
class FolderServers : public MailBackend {
  public:
    // Lock the mutex before touching any field: the backend reads and writes them while handling
    // commands, and the test does so from its own side.
    struct Shared {
        std::mutex mutex;
        std::vector<EngineCommand> received;
        std::map<QString, std::vector<ServerMailbox>> listing;
        std::map<std::pair<QString, QByteArray>, std::vector<MailMessage>> mailboxes;
        std::map<QString, std::vector<MailMessage>> inboxes;
        // The other role folders, by address and role.
        std::map<std::pair<QString, FolderRole>, std::vector<MailMessage>> roles;
        // The roles the listing names.
        std::vector<FolderRole> listed_roles{FolderRole::Inbox, FolderRole::Starred};
        // Sent unasked after the next Connect, as an IDLE watch would.
        std::optional<EngineEvent::MailboxChanged> change;
    };
    explicit FolderServers(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // Records each command before answering, and holds the lock throughout, so a test that holds
    // the mutex delays the answers. Connect and FetchFolder get replies; other kinds are only
    // recorded.
    void handle(EngineCommand command, const EventSender& events) override {
        std::lock_guard lock(shared_->mutex);
        shared_->received.push_back(command);
        const QString email = command.settings ? command.settings->email : QString();
        if (command.kind() == CommandKind::Connect) {
            events.send({EngineEvent::FoldersListed{command.request,
                                                    email,
                                                    {"INBOX", "Projects"},
                                                    shared_->listed_roles,
                                                    {},
                                                    shared_->listing[email]}});
            // Sent once, on whichever account's Connect is handled first, even if the change names
            // the other account. The reset keeps the second Connect from repeating it.
            if (shared_->change) {
                events.send({*shared_->change});
                shared_->change.reset();
            }
        }
        if (const auto* fetch = std::get_if<EngineCommand::FetchFolder>(&command.payload)) {
            EngineEvent::FolderFetched fetched;
            fetched.folder = fetch->folder;
            fetched.mailbox = fetch->mailbox;
            fetched.request = command.request;
            fetched.account = email;
            // Marks the list as the folder's whole content, so a message the window held there and
            // the answer omits can be dropped.
            fetched.complete = true;
            // Server folders are looked up by address and mailbox, which keeps the two "Projects"
            // apart. A key nobody scripted yields an empty list through operator[], and so a
            // complete, empty answer.
            fetched.messages =
                fetch->folder == FolderRole::Other   ? shared_->mailboxes[{email, fetch->mailbox}]
                : fetch->folder == FolderRole::Inbox ? shared_->inboxes[email]
                                                     : shared_->roles[{email, fetch->folder}];
            events.send({fetched});
        }
    }

  private:
    std::shared_ptr<Shared> shared_;
};

class ServerFolderWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        // The unread counts differ (7 and 2 for Ann, 1 for Bob) so that a mix-up of folders or
        // accounts shows. Receipts cannot be opened and exists to hold its child, which has no
        // count.
        script([](FolderServers::Shared& s) {
            s.listing[kAnn] = {mailbox("INBOX", FolderRole::Inbox),
                               mailbox("Projects", std::nullopt, true, 7),
                               mailbox("Projects/Atlas", std::nullopt, true, 2),
                               mailbox("Receipts", std::nullopt, false),
                               mailbox("Receipts/2026", std::nullopt, true)};
            s.listing[kBob] = {mailbox("INBOX", FolderRole::Inbox),
                               mailbox("Projects", std::nullopt, true, 1)};
        });
    }

    // Ann is account 0 and Bob account 1, the indexes used in targets such as
    // "mail.folder:1:mailbox:Projects". The window is settled before it is returned.
    MailApp& make_app(QSizeF size = {1280, 800}) {
        std::vector<AccountRecord> accounts{
            new_account_record("account-ann", config_for(kAnn, "imap.one.example")),
            new_account_record("account-bob", config_for(kBob, "imap.two.example"))};
        auto state = std::make_shared<MailState>(std::move(accounts), 0, host::ImageStore());
        app_ = std::make_unique<MailApp>(state,
                                         spawn_worker(std::make_unique<FolderServers>(servers_)),
                                         StateLocation::in_directory(dir_.path()));
        size_ = size;
        settle();
        return *app_;
    }
    // The callback runs under the lock, so it must not call script() or mailbox_fetches():
    // std::mutex is not recursive and the thread would block on itself.
    template <class F>
    void script(F&& change) {
        std::lock_guard lock(servers_->mutex);
        change(*servers_);
    }
    void update() {
        host::UpdateContext context{&doc_, host::Clock::now(), {}, 1};
        app_->sync(context);
        app_->apply_layout(QRectF(QPointF(0, 0), size_));
        app_->refresh_done();
    }
    void settle() {
        // Gives up after 2500 rounds of 2 ms, at least five seconds, without failing the test; a
        // missing answer shows only in later assertions. Both queues must be empty, as a request
        // may still wait in the state or already be with the engine.
        for (int i = 0; i < 2500; ++i) {
            update();
            if (app_->pending_requests().empty() && app_->state().requests.empty()) break;
            QThread::msleep(2);
        }
        // One more pass after the wait, so that the layout and hit regions match the final state.
        update();
    }
    // The result says whether the action was accepted, not whether its requests succeeded. It
    // settles in both cases, so a refused action can be checked for side effects.
    bool act(const QString& target) {
        const bool done = app_->perform_semantic_action(
            doc_, target, {host::SemanticActionKind::Activate, QString()});
        settle();
        return done;
    }
    std::vector<QString> listed_subjects() {
        std::vector<QString> out;
        for (const VisibleEntry& entry : app_->state().visible_messages())
            out.push_back(app_->state().mailbox.find(entry.representative)->subject);
        return out;
    }
    // The FetchFolder commands of server folders, as (address, mailbox).
    std::vector<std::pair<QString, QByteArray>> mailbox_fetches() {
        // Keeps the order of arrival, so back() is the latest fetch. Inbox and other role fetches
        // are left out, which lets a test compare the whole list.
        std::lock_guard lock(servers_->mutex);
        std::vector<std::pair<QString, QByteArray>> out;
        for (const EngineCommand& c : servers_->received)
            if (const auto* fetch = std::get_if<EngineCommand::FetchFolder>(&c.payload);
                fetch && fetch->folder == FolderRole::Other)
                out.push_back({c.settings->email, fetch->mailbox});
        return out;
    }
    const Pane& sidebar() { return app_->sidebar_pane(); }

    QTemporaryDir dir_;
    std::shared_ptr<FolderServers::Shared> servers_ = std::make_shared<FolderServers::Shared>();
    host::crdt::Document doc_;
    // Declared after the directory, the servers and the document, so it is destroyed before them
    // and they outlive the app that uses them.
    std::unique_ptr<MailApp> app_;
    QSizeF size_;
};

}  // namespace mail::testing
