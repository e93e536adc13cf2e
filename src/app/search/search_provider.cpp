/*
 * Answers searches from the catalogue that the window's SearchPublisher fills, and carries out the
 * choice of a result. Lookups go straight to that catalogue and give empty answers while it is not
 * open. Opening a result takes its identifier through the catalogue, then through the app's
 * resources, and finally runs the published verb as an action on the document. Text from outside
 * is bounded by search_text_from_terms before it is used as a query.
 */
#include "app/search/search_provider.h"

#include "app/mail_app.h"

namespace mail {

namespace {

using host::search::SearchHit;
using host::search::SearchPage;

// The sidebar's icon names as desktop icon-theme names, most specific first;
// the application's own icon is the last resort of every list.
QString themed_icon(const QString& icon) {
    static const std::pair<const char*, const char*> names[] = {
        {"inbox", "mail-inbox folder-mail folder"},
        {"star", "starred folder"},
        {"send", "mail-send folder"},
        {"draft", "document-edit folder"},
        {"archive", "mail-archive folder"},
        {"trash", "user-trash"},
        {"junk", "mail-mark-junk folder"},
        {"mail", "mail-read mail-unread"},
    };
    // "star" becomes ". GThemedIcon starred folder net.mailclient.Mail". An icon that is not in
    // the table leaves the list empty, so just the application's icon remains.
    QString list;
    for (const auto& [ours, theirs] : names)
        if (icon == QLatin1String(ours)) list = QLatin1String(theirs) + u' ';
    // GIcon's string form of a themed icon with fallback names.
    return ". GThemedIcon " + list + "net.mailclient.Mail";
}

}  // namespace

// The same constant names the source when SearchPublisher opens the catalogue, so the two stay
// equal.
QString MailSearchProvider::name() const {
    return QString::fromUtf16(kSearchSourceName);
}

host::Result<SearchPage> MailSearchProvider::query(QStringView text, std::size_t offset,
                                                   std::size_t limit) {
    // The catalogue is asked for on every call and not kept, because the publisher opens it only
    // at its first refresh.
    host::search::SearchCatalog* catalog = app_.search().catalog();
    if (!catalog) return SearchPage{};  // nothing published yet
    return catalog->query(text, offset, limit);
}

// Has three outcomes: an error when the lookup fails, a success holding nothing when the
// identifier is not published, and the hit.
host::Result<std::optional<SearchHit>> MailSearchProvider::find(QStringView id) {
    host::search::SearchCatalog* catalog = app_.search().catalog();
    if (!catalog) return std::optional<SearchHit>();
    return catalog->find(id);
}

host::search::SearchStatistics MailSearchProvider::statistics() const {
    host::search::SearchCatalog* catalog = app_.search().catalog();
    return catalog ? catalog->statistics() : host::search::SearchStatistics{};
}

// Without a catalogue just cursor 0 counts as current, so any other cursor is reported as
// outdated.
bool MailSearchProvider::is_current(std::uint64_t cursor) const {
    host::search::SearchCatalog* catalog = app_.search().catalog();
    return catalog ? catalog->is_current(cursor) : cursor == 0;
}

std::optional<host::actions::Resource> MailSearchProvider::resolve(std::string_view address) const {
    return app_.resolve_search_result(app_.document(), address);
}

QString search_text_from_terms(const QStringList& terms) {
    QStringList kept;
    // Blank terms count towards the sixteen as well, since the limit is on the position in the
    // list.
    for (qsizetype i = 0; i < terms.size() && i < kMaxSearchTerms; ++i) {
        // Cut before any other work (room for surrogate pairs), then let the
        // UTF-8 round trip turn lone surrogates into replacement characters.
        const QString bounded = terms[i].left(2 * kMaxSearchTermChars);
        const QString whole = QString::fromUtf8(bounded.toUtf8());
        // The cut above keeps 256 UTF-16 units, so 128 characters of two units each still fit
        // before this limit applies.
        const QString clean = clean_text(whole, kMaxSearchTermChars, false);
        // One term may hold several words: "q3  plan" gives two, and the empty part between the
        // spaces is dropped. If nothing is left, the result is an empty string.
        for (const QString& word : clean.split(u' ', Qt::SkipEmptyParts))
            kept.push_back(word);
    }
    return kept.join(u' ');
}

QVariantMap result_meta(const SearchHit& hit) {
    return QVariantMap{
        {"id", hit.id},
        {"name", hit.title},
        {"description", hit.secondary.isEmpty() ? hit.kind : hit.secondary},
        {"gicon", themed_icon(hit.icon)},
    };
}

// The catalogue is asked first, so an identifier that was not published gets no further. It can
// lag behind the mailbox, so the address is then resolved against the app's current resources too.
host::Status activate_search_result(MailApp& app, host::search::SearchProvider& provider,
                                    const QString& id) {
    const auto hit = provider.find(id);
    if (!hit) return host::Error{hit.error()};
    // At most 64 characters of the identifier are repeated, which keeps the message short whatever
    // was passed in.
    if (!hit.value()) return host::Error{"Mail has no search result \"" + id.left(64) + "\"."};
    const std::string address = id.toStdString();
    const auto resource = provider.resolve(address);
    if (!resource) return host::Error{"This result is no longer in Mail."};
    Document* doc = app.document();
    if (!doc) return host::Error{"Mail is still starting; try again in a moment."};
    // The verb comes from the published hit and not from the caller, and the action runs with the
    // rights of an outside origin.
    const InvocationOutcome outcome = app.invoke_resource_action(
        *doc, "search-" + address, address, hit.value()->verb.toStdString(),
        host::actions::Json::object(), Origin::Outside);
    // Wakes the window before the outcome is examined, so this happens after a failed action too.
    app.wake();
    if (outcome.kind != InvocationOutcome::Kind::Completed)
        return host::Error{outcome.message.isEmpty() ? QString("Mail could not open this result.")
                                                     : outcome.message};
    return host::ok_status();
}

void open_search(MailApp& app, const QString& text) {
    MailState& state = app.state();
    state.search_query = text;
    state.focus_search = true;
    state.request(request::ShowList{});
    // Without a document the ShowList request simply stays queued in the state.
    if (Document* doc = app.document()) app.drain_requests(*doc);
    state.redraw = true;
    app.request_layout();
    app.wake();
}

}  // namespace mail
