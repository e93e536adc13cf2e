/*
 * Turns the mailbox into entries for the host's search and keeps its catalogue up to date. A
 * refresh first compares the mailbox revision, then a fingerprint of the published texts, and only
 * when both have moved replaces the catalogue with a full new set of entries. The catalogue is
 * opened by the first refresh that needs it. A failure is kept as the publisher's error and passed
 * to the caller.
 */
#include "app/search/search_publisher.h"

#include <QStringList>

#include "views/panes/pane.h"

namespace mail {

namespace {

using host::search::SearchEntry;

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

// A hash of what message_entry publishes of each message.
std::size_t published_fingerprint(const std::vector<const MailMessage*>& messages) {
    std::size_t seed = messages.size();
    for (const MailMessage* m : messages) {
        // Each hash seeds the next, so a change of order counts too. A field added to
        // message_entry must be added here as well, or a change to it would leave the old entry in
        // the catalogue.
        seed = qHashMulti(
            seed,
            QByteArrayView(reinterpret_cast<const char*>(m->id.data()), qsizetype(m->id.size())),
            m->subject, m->from.email, m->body, m->labels);
        // The extra flag tells a missing name from an empty one, which would otherwise hash alike.
        seed = qHashMulti(seed, m->from.name ? *m->from.name : QString(), m->from.name.has_value());
    }
    return seed;
}

SearchEntry message_entry(const MailMessage& m) {
    SearchEntry e;
    e.id = "mail.message:" + message_key(m.id);
    e.title = m.subject.isEmpty() ? QStringLiteral("(no subject)") : m.subject;
    e.secondary = sender_display_name(m.from);
    e.group = "Mail";
    e.icon = "mail";
    e.verb = "open";
    e.indexed_text =
        QStringList{m.subject, e.secondary, m.from.email, m.body, m.labels.join(u' ')}.join(u'\n');
    return e;
}

}  // namespace

// The pointers lead into the mailbox and hold only until its messages change.
std::vector<const MailMessage*> published_messages(const MessageCollection& mailbox) {
    std::vector<const MailMessage*> out;
    out.reserve(std::min(mailbox.messages.size(), kMaxPublishedMessages + 1));
    for (const MailMessage& m : mailbox.messages)
        if (m.folder != FolderRole::Trash) out.push_back(&m);
    if (out.size() <= kMaxPublishedMessages) return out;
    // The newest of a large mailbox, kept in the mailbox's order.
    std::vector<const MailMessage*> newest = out;
    // Equal dates are decided by address, so no two messages tie and exactly kMaxPublishedMessages
    // of them remain.
    auto newer = [](const MailMessage* a, const MailMessage* b) {
        return a->date != b->date ? a->date > b->date : a < b;
    };
    // This only gathers the newest 2000 in front, unsorted; the loop below then finds the oldest
    // of them. With 2001 messages, the single one older than that is erased.
    std::nth_element(newest.begin(), newest.begin() + std::ptrdiff_t(kMaxPublishedMessages),
                     newest.end(), newer);
    const MailMessage* last = newest[kMaxPublishedMessages - 1];
    for (std::size_t i = 0; i < kMaxPublishedMessages; ++i)
        if (newer(last, newest[i])) last = newest[i];
    std::erase_if(out, [&](const MailMessage* m) { return newer(last, m); });
    return out;
}

std::vector<SearchEntry> search_entries(const MessageCollection& mailbox) {
    const std::vector<const MailMessage*> messages = published_messages(mailbox);
    std::vector<SearchEntry> out;
    out.reserve(sidebar_folders().size() + messages.size());
    for (FolderRole role : sidebar_folders())
        out.push_back(folder_entry(role));
    for (const MailMessage* m : messages)
        out.push_back(message_entry(*m));
    return out;
}

SearchPublisher::SearchPublisher(std::optional<QString> cache_file)
    : cache_file_(std::move(cache_file)) {}

SearchPublisher::~SearchPublisher() = default;

// A failed open leaves catalog_ empty, so the next rebuild tries to open it again.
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
    if (attempted_revision_ == mailbox.revision) return host::ok_status();
    // Noted before anything can fail, so a failing revision is not tried again on every update.
    attempted_revision_ = mailbox.revision;
    // Most changes (read, starred, a body fetched) leave every published text
    // as it was: the catalogue stays.
    const std::vector<const MailMessage*> messages = published_messages(mailbox);
    const std::size_t fingerprint = published_fingerprint(messages);
    // After an error the catalogue is rebuilt even if the texts are the same.
    if (catalog_ && !error_ && fingerprint == published_) return host::ok_status();
    ++rebuilds_;
    host::Status done = ensure_open();
    if (done) done = catalog_->replace(search_entries(mailbox));
    published_ = done ? std::optional(fingerprint) : std::nullopt;
    error_ = done ? std::nullopt : std::optional<QString>(done.error());
    return done;
}

void refresh_search_catalogue(SearchPublisher& publisher, const MessageCollection& mailbox,
                              std::optional<QString>& status_text) {
    // A success leaves status_text as it was, so an earlier message is not cleared here.
    const host::Status refreshed = publisher.refresh(mailbox);
    if (!refreshed)
        status_text = "Mail search could not replace its catalogue: " + refreshed.error();
}

}  // namespace mail
