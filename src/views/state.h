#pragma once

#include <QHash>
#include <QRectF>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "accounts/config.h"
#include "engine/protocol.h"
#include "host/core/actions/action.h"
#include "host/ui/image_store.h"
#include "store/collection.h"
#include "store/mail_action.h"
#include "views/connection_state.h"
#include "views/server_folders.h"

namespace host::crdt {
class Document;
}

namespace mail {

using Document = host::crdt::Document;

// What panes ask MailApp to do; carried out right after the input that queued it.
namespace request {
struct ShowDetail {};
struct ShowList {};
struct CloseDrawer {};
struct ComposeNew {};
struct Reply {
    MessageId id;
};
struct ReplyAll {
    MessageId id;
};
struct Forward {
    MessageId id;
};
struct EditDraft {
    MessageId id;
};
struct ContextMenu {
    MessageId id;
    qreal x = 0;
    qreal y = 0;
};
struct AccountSettings {
    std::optional<std::size_t> account;  // none: a new account
};
struct SaveAttachment {
    MessageId id;
    std::size_t index = 0;
};
struct Engine {
    EngineCommand command;
};
struct Status {
    QString text;
};
// Asks before deleting for good: the named messages, or the bulk selection.
struct ConfirmBulkPurge {
    std::optional<std::vector<MessageId>> ids;
};
}  // namespace request

using MailRequest =
    std::variant<request::ShowDetail, request::ShowList, request::CloseDrawer, request::ComposeNew,
                 request::Reply, request::ReplyAll, request::Forward, request::EditDraft,
                 request::ContextMenu, request::AccountSettings, request::SaveAttachment,
                 request::Engine, request::Status, request::ConfirmBulkPurge>;

// Bulk operations, in the order of the bulk bar.
enum class BulkOperation : std::uint8_t {
    Archive = 0,
    Trash = 1,
    DeletePermanently = 2,
    MarkRead = 3,
    MarkUnread = 4,
};

// One entry of the visible list: the message that stands for a conversation and
// how many messages it holds.
using VisibleEntry = ListingEntry;

// A folder's conversations as last grouped. Positions are indices into the
// collection's messages, valid while its revision is `revision`.
struct FolderGrouping {
    std::uint64_t revision = 0;
    FolderRole role = FolderRole::Inbox;
    QByteArray mailbox;                       // with FolderRole::Other: the server folder
    QString account;                          // the account grouped (account_key)
    std::vector<std::size_t> members;         // the folder's messages, newest first
    std::vector<std::uint32_t> conversation;  // each member's entry in `entries`
    std::vector<VisibleEntry> entries;        // the folder listing
    std::vector<std::size_t> representative;  // each entry's message
};

// One message a change moved, and between which folders: every move appends
// one, so the window can offer to move them back (views/undo.h).
struct MovedMessage {
    MessageId id;
    FolderRole from = FolderRole::Inbox;
    FolderRole to = FolderRole::Inbox;
    // With Other: the server folders it came from and went to.
    QByteArray from_name = {};
    QByteArray to_name = {};
    // The copy `from` lists moved, not the message: it stays filed where it
    // is (views/listed_copies.cpp).
    bool copy = false;
};

// A search on the server for the text of the search field, for what the
// window does not hold (state_search.cpp).
struct ServerSearch {
    enum class Phase : std::uint8_t { Searching, Answered, Failed };
    QString query;
    QString account;                        // account_key of the account searched
    FolderRole folder = FolderRole::Inbox;  // the folder whose mailbox was searched
    RequestId request;
    Phase phase = Phase::Searching;
    std::vector<MessageId> found;  // every message the server named, newest first
    std::size_t added = 0;         // of those, how many the window's own search missed
    QString error;
};

// The view state MailApp and the three panes share. Only the UI thread touches it.
struct MailState {
    MailState(std::vector<AccountRecord> accounts, std::size_t active, host::ImageStore images);

    host::ImageStore images;
    MessageCollection mailbox;
    StoredConfig mailbox_account;  // the account active when the mailbox was built
    std::vector<AccountRecord> accounts;
    std::size_t active_account = 0;
    FolderRole folder = FolderRole::Inbox;
    // With FolderRole::Other: the active account's server folder in view.
    QByteArray folder_name;
    std::optional<MessageId> reader_message;
    std::optional<MessageId> preview_marker;
    bool bulk_mode = false;
    std::vector<MessageId> bulk_selection;
    QString search_query;
    std::optional<QString> status_text;
    std::vector<MailRequest> requests;
    std::uint64_t now_minutes = 0;
    bool narrow = false;
    bool search_focused = false;
    bool reconciled = false;
    bool redraw = true;
    QPointF pointer;
    // The moves made since the window last took them (views/undo.h).
    std::vector<MovedMessage> moves;
    // Reaching the servers: offline accounts, last syncs, bodies not fetched.
    ConnectionState connection;

    // Written by MailApp after each layout, read by the panes.
    std::optional<QRectF> shell_button;
    bool reader_page = false;
    bool sidebar_shown = false;
    bool focus_search = false;

    // The roles each account's server has a mailbox for, by account_key, as
    // its folder listing named them; an account not listed yet shows all.
    QHash<QString, std::vector<FolderRole>> server_roles;
    // Each account's mailboxes as its server last listed them (roles and the
    // account's other folders), by account_key; none listed yet for an
    // account shows only its role folders.
    QHash<QString, std::vector<ServerMailbox>> server_mailboxes;
    // What each server folder without a role lists (views/server_folders.h).
    ServerFolders server_folders;

    // The active account, or none when there is no account.
    const AccountRecord* active() const;
    // Whether worker commands make sense: the active account has an address.
    bool can_sync() const;
    // account_key of the active account; empty without one.
    QString active_key() const;
    // Whether the message is the active account's, so folder views, counts,
    // search and selections show it.
    bool shows(const MailMessage& message) const;
    // The account a change to the message goes to, whichever account is
    // active: its own, the active one for a message without an account, none
    // when its account is no longer configured.
    const AccountRecord* account_of(const MailMessage& message) const;
    // Makes an account active; leaving another drops its selection, search
    // and open message, which belong to it.
    void activate_account(std::size_t index);
    // The settings a change to the message is sent with; none (and a status
    // sentence) when its account is gone, none when it has no address.
    std::optional<StoredConfig> server_of(const MailMessage& message);

    void request(MailRequest request);
    // Shows the message and marks it read; false for an unknown id.
    bool open_message(Document& doc, const MessageId& id);
    // Shows the message without touching its read state.
    bool preview_message(const MessageId& id);
    void select_folder(Document& doc, FolderRole role);
    // Opens one of the account's (by index) server folders without a role,
    // making that account active; false, and nothing done, for a mailbox its
    // listing does not name as one that can be opened (views/server_folders.cpp).
    bool select_server_folder(Document& doc, std::size_t account, const QByteArray& mailbox);
    // Whether the folder in view lists the message: its role folder, or the
    // server folder folder_name names.
    bool in_view(const MailMessage& message) const;
    // The folder in view as people read it: "Inbox", ..., or the server
    // folder's last path segment.
    QString folder_title() const;
    bool set_read(Document& doc, const MessageId& id, bool read);
    bool toggle_star(Document& doc, const MessageId& id);
    bool move_message(Document& doc, const MessageId& id, FolderRole role);
    // Moves the message into one of its own account's server folders without
    // a role (views/move_destinations.cpp); false, with a status sentence, for
    // a mailbox that account's listing does not name as selectable.
    bool move_to_server_folder(Document& doc, const MessageId& id, const QByteArray& mailbox);
    // The folder in view when it lists the message without filing it there
    // (mail sent to oneself, seen in Sent while filed in the inbox): a move
    // made there moves that folder's copy (views/listed_copies.cpp).
    std::optional<FolderKey> listed_copy_in_view(const MailMessage& message) const;
    // Moves the copy `from` lists into the role or (with Other) the server
    // folder, on the server; the message stays filed where it is, and `from`
    // lists it no longer.
    void move_listed_copy(const MessageId& id, const FolderKey& from, FolderRole role,
                          const QByteArray& server_folder = {});
    // Asks the server to move the copy of `m` that `at` lists into the role
    // or (with Other) the server folder `to_name`; the window's own records
    // are the caller's to change.
    void move_copy_on_server(const MailMessage& m, const FolderKey& at, FolderRole role,
                             const QByteArray& to_name);
    // Deletes a message in Trash for good; false when the document refused.
    bool purge_message(Document& doc, const MessageId& id);
    void toggle_bulk_selection(const MessageId& id);
    void select_all();
    std::vector<VisibleEntry> visible_messages() const;
    // The same entries without a copy: the folder is grouped again only when
    // the mailbox, the folder or the search text changed, never per frame.
    const std::vector<VisibleEntry>& listing() const;
    // The message of listing entry `index`, found without a search.
    const MailMessage* listed_message(std::size_t index) const;
    // Where the message stands for a conversation in the listing, if it does.
    std::optional<std::size_t> listing_position(const MessageId& id) const;
    // The message found through an index of the mailbox, rebuilt when it changed.
    const MailMessage* lookup(const MessageId& id) const;
    // The folder's conversations, grouped again only after the mailbox changed.
    // FolderRole::Other is the server folder in view (folder_name).
    const FolderGrouping& grouping(FolderRole role) const;
    // Messages and unread messages of a folder, counted for every folder in
    // one pass after each change of the mailbox, not per frame.
    std::size_t folder_total(FolderRole role) const;
    std::size_t folder_unread(FolderRole role) const;
    // The unread messages of a folder of any account, by its index.
    std::size_t folder_unread(FolderRole role, std::size_t account) const;
    // After a message was archived, deleted or moved from the listing at
    // `position` (taken before the change): the open message stays while it
    // is still listed; otherwise the entry that moved up into that place (the
    // next one down) opens, or the new last one when the last went.
    void reopen_after_removal(std::optional<std::size_t> position);
    // The number of messages acted on; none when nothing happened.
    std::optional<std::size_t> apply_bulk(Document& doc, BulkOperation operation);

    // The search on the server for the search text, when it is for the current
    // text and account; the search-results row offers one whenever a search
    // text is entered and the account can reach its server.
    std::optional<ServerSearch> server_search;
    const ServerSearch* current_server_search() const;
    bool server_search_offered() const;
    // Asks the engine to search the folder in view on the server; false when
    // nothing was asked (no search text, no account, one already running).
    bool search_on_server();
    // The text of the row that runs it, after the search results.
    QString server_search_label() const;
    void apply_search_found(Document& doc, const EngineEvent::SearchFound& found);
    void server_search_failed(const RequestId& request, const QString& message);
    void server_search_finished(const RequestId& request);

    // Hands a mailbox change to the action executor for the mail document.
    host::Status dispatch(Document& doc, const MailAction& action);

  private:
    // Marks the shown messages present and dispatches; a refusal becomes the
    // status line. Engine commands follow only a true answer.
    bool accepted(Document& doc, const std::vector<MessageId>& shown, const MailAction& action);
    bool show(const MessageId& id, bool preview);
    void queue_engine(EngineCommand command);
    // A change that leaves every folder's grouping as it was (a read flag; a
    // star outside the starred folder) keeps the groupings made before it.
    void keep_groupings(std::uint64_t before, bool starred_changed);

    struct SearchListing {
        std::uint64_t revision = 0;
        QString query;
        QString account;
        std::uint64_t server_generation = 0;
        std::vector<std::size_t> local;  // the window's own matches, newest first
        std::vector<VisibleEntry> entries;
    };
    const std::vector<VisibleEntry>& search_entries() const;
    std::uint64_t server_generation_ = 0;
    host::actions::ActionRegistry registry_;
    mutable std::vector<FolderGrouping> groupings_;  // the folder in view and the reader's
    mutable std::optional<SearchListing> search_listing_;
    struct Tally {
        std::array<std::size_t, 8> total{};
        std::array<std::size_t, 8> unread{};
    };
    // Every account's counts, by account_key; messages without an account
    // count for the active one.
    struct FolderCounts {
        std::uint64_t revision = 0;
        QString active;
        QHash<QString, Tally> by_account;
        const Tally& of(const QString& account) const;
    };
    const FolderCounts& counts() const;
    mutable FolderCounts counts_;
    mutable std::unordered_map<MessageId, std::size_t, MessageIdHash> index_;
    mutable std::uint64_t index_revision_ = 0;
};

}  // namespace mail
