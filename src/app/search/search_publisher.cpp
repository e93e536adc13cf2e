/*
 * Turns the mailbox into search entries and replaces the host catalogue with them when the mailbox
 * has changed. An update calls refresh_search_catalogue, which calls refresh; that compares
 * revisions, opens the catalogue if needed and hands it the complete new list. Entries are never
 * patched one by one, so a deleted or trashed message disappears with the next rebuild.
 */
#include "app/search/search_publisher.h"

#include <QStringList>

#include "views/panes/pane.h"

namespace mail {

namespace {

using host::search::SearchEntry;

// Falls back to the address when the name is missing or empty.
QString sender_display_name(const MailAddress& from) {
    if (from.name && !from.name->isEmpty()) return *from.name;
    return from.email;
}

SearchEntry folder_entry(FolderRole role) {
    SearchEntry e;
    e.id = "mail.folder:" + folder_role_word(role);
    e.title = folder_display_name(role);
    e.group = "Mail folders";
    e.kind = "Mail folder";
    e.icon = folder_icon(role);
    e.verb = "open";
    e.indexed_text = e.title;
    return e;
}

SearchEntry message_entry(const MailMessage& m) {
    SearchEntry e;
    e.id = "mail.message:" + message_key(m.id);
    e.title = m.subject.isEmpty() ? QStringLiteral("(no subject)") : m.subject;
    e.secondary = sender_display_name(m.from);
    e.group = "Mail";
    e.icon = "mail";
    e.verb = "open";
    // Takes the raw subject, so the "(no subject)" placeholder shown as the title does not enter
    // this text.
    e.indexed_text =
        QStringList{m.subject, e.secondary, m.from.email, m.body, m.labels.join(u' ')}.join(u'\n');
    return e;
}

}  // namespace

std::vector<SearchEntry> search_entries(const MessageCollection& mailbox) {
    std::vector<SearchEntry> out;
    // An upper bound, because trashed messages are skipped: 7 folders and 10 messages, 2 of them
    // in Trash, reserve 17 places and fill 15.
    out.reserve(sidebar_folders().size() + mailbox.messages.size());
    for (FolderRole role : sidebar_folders())
        out.push_back(folder_entry(role));
    for (const MailMessage& m : mailbox.messages) {
        if (m.folder == FolderRole::Trash) continue;
        out.push_back(message_entry(m));
    }
    return out;
}

SearchPublisher::SearchPublisher(std::optional<QString> cache_file)
    : cache_file_(std::move(cache_file)) {}

SearchPublisher::~SearchPublisher() = default;

// Opens the catalogue at the first refresh rather than in the constructor, where a failure could
// not be returned. After a failure catalog_ stays null, so a later refresh tries to open it again.
host::Status SearchPublisher::ensure_open() {
    if (catalog_) return host::ok_status();
    const QString source = QString::fromUtf16(kSearchSourceName);
    auto opened = cache_file_ ? host::search::SearchCatalog::open_file(*cache_file_, source)
                              : host::search::SearchCatalog::open_in_memory(source);
    if (!opened) return host::Error{opened.error()};
    catalog_ = std::move(opened).value();
    return host::ok_status();
}

host::Status SearchPublisher::refresh(const MessageCollection& mailbox) {
    // Before the first attempt there is no revision to compare with, so the first call always
    // rebuilds. An ok status here means nothing new was tried; error() still tells whether the
    // last attempt failed.
    if (attempted_revision_ == mailbox.revision) return host::ok_status();
    // Recorded before the work starts, so a failing revision is not tried again on every update.
    attempted_revision_ = mailbox.revision;
    ++rebuilds_;
    host::Status done = ensure_open();
    if (done) done = catalog_->replace(search_entries(mailbox));
    error_ = done ? std::nullopt : std::optional<QString>(done.error());
    return done;
}

// Writes the status text on failure only; a success leaves whatever is shown there.
void refresh_search_catalogue(SearchPublisher& publisher, const MessageCollection& mailbox,
                              std::optional<QString>& status_text) {
    const host::Status refreshed = publisher.refresh(mailbox);
    if (!refreshed)
        status_text = "Mail search could not replace its catalogue: " + refreshed.error();
}

}  // namespace mail
