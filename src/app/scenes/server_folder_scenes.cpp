// The "server_folders" scene: an account whose server has folders of the
// person's own besides its role mailboxes, nested two levels deep, with one
// of them open.
#include "app/scenes/sample_scene.h"
#include "engine/sample/sample.h"

namespace mail {

namespace {

// Makes one folder of the server's listing. A folder without a role is one of the person's own,
// and an unread count of none means the server gave no figures for it.
ServerMailbox listed(const char* name, std::optional<FolderRole> role, bool selectable,
                     std::optional<std::int64_t> unread) {
    ServerMailbox mailbox;
    mailbox.name = name;
    // The path follows from the name: "Receipts/2026" becomes "Receipts" and "2026", which nests
    // the folder under its parent.
    mailbox.path = QString::fromUtf8(name).split('/');
    mailbox.role = role;
    mailbox.selectable = selectable;
    mailbox.unread = unread;
    // The total is made up from the unread count, so it is never smaller: 4 unread give 13 in all,
    // 0 give 9, and no count gives no total.
    mailbox.total = unread ? std::optional<std::int64_t>(*unread + 9) : std::nullopt;
    return mailbox;
}

// The listing, the messages, the set of listed folders and the open folder must all use this same
// name, or the scene would open a folder without its mail.
constexpr const char* kOpen = "Projects/Atlas";

}  // namespace

void apply_server_folder_scene(MailApp& app) {
    MailState& state = app.state();
    const AccountRecord* account = state.active();
    if (!account) return;
    const QString key = account_key(account->config.email);
    // Receipts is the one folder here that cannot be opened; it is there to hold the two years
    // below it.
    state.server_mailboxes.insert(
        key, {listed("INBOX", FolderRole::Inbox, true, 4),
              listed("Sent", FolderRole::Sent, true, std::nullopt),
              listed("Drafts", FolderRole::Drafts, true, std::nullopt),
              listed("Archive", FolderRole::Archive, true, std::nullopt),
              listed("Trash", FolderRole::Trash, true, std::nullopt),
              listed("Junk", FolderRole::Junk, true, std::nullopt),
              listed("Projects", std::nullopt, true, 1), listed(kOpen, std::nullopt, true, 5),
              listed("Projects/Harbor", std::nullopt, true, 0),
              listed("Receipts", std::nullopt, false, std::nullopt),
              listed("Receipts/2026", std::nullopt, true, 2),
              listed("Receipts/2025", std::nullopt, true, 0),
              listed("Newsletters", std::nullopt, true, 12)});
    const struct {
        const char* name;
        const char* email;
        const char* subject;
        const char* body;
        bool read;
        int minutes_ago;
    } rows[] = {
        {"Lena Fischer", "lena@atlas.example", "Atlas: milestone 3 sign-off",
         "The acceptance tests passed overnight; please sign off by Friday.", false, 25},
        {"Atlas tracker", "tracker@atlas.example", "Weekly status: 14 issues closed",
         "Closed 14, opened 6. The import speed-up landed.", false, 140},
        {"Jonas Berg", "jonas@atlas.example", "Re: Data retention question",
         "Thirty days for logs, a year for invoices.", true, 420},
        {"Lena Fischer", "lena@atlas.example", "Kick-off notes",
         "Notes from Monday's kick-off are attached.", true, 2900},
    };
    for (const auto& row : rows) {
        MailMessage m;
        // The minutes alone tell the ids apart, so each row needs its own value; 25, 140, 420 and
        // 2900 differ.
        m.message_id = QString("<%1.atlas@atlas.example>").arg(row.minutes_ago);
        m.id = account_message_id(key, m.message_id);
        m.account = key;
        m.from = MailAddress::make(row.name, row.email);
        m.to = {MailAddress::make(account->config.display_name, account->config.email)};
        m.subject = row.subject;
        m.body = row.body;
        // The open folder has no role, so its messages carry Other, and only the folder name
        // beside it says which folder is meant.
        m.folder = FolderRole::Other;
        m.folder_name = kOpen;
        m.read = row.read;
        m.date = kSampleNow - row.minutes_ago;
        state.mailbox.insert(std::move(m));
    }
    // The open folder came whole from its server, so it counts what it holds.
    state.server_folders.listed.insert({key, kOpen});
    // Role and name are both set before the grouping is read, because Other alone does not single
    // out a folder.
    state.folder = FolderRole::Other;
    state.folder_name = kOpen;
    const auto& entries = state.grouping(FolderRole::Other).entries;
    // An empty folder clears the reader, so no message from another folder stays open beside it.
    state.reader_message =
        entries.empty() ? std::nullopt : std::optional<MessageId>(entries.front().representative);
}

}  // namespace mail
