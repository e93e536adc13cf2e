/*
 * Answers the desktop shell's search calls by running them through MailSearchProvider. The shell
 * asks for ids first, then for the metadata of those ids, and then activates one; this class keeps
 * no result set between the calls, so an id is looked up again and may be gone by then. Failures
 * go back as D-Bus errors through refuse, or leave entries out of the answer.
 * start_search_provider creates the object, ties its lifetime to the app and exports it once the
 * event loop runs.
 */
#include "app/desktop/shell_search_provider.h"

#include <QDBusMetaType>
#include <QTimer>

#include "app/desktop/dbus_automation.h"  // kBusName
#include "app/mail_app.h"
#include "host/core/log.h"

namespace mail {

ShellSearchProvider::ShellSearchProvider(MailApp& app, std::function<void()> raise_window,
                                         QDBusConnection connection)
    : app_(app),
      provider_(app),
      raise_window_(std::move(raise_window)),
      connection_(std::move(connection)) {
    // ResultMetas is a list of maps, which Qt D-Bus can marshal as a return value only after the
    // type is registered.
    qDBusRegisterMetaType<ResultMetas>();
}

ShellSearchProvider::~ShellSearchProvider() {
    if (registered_) connection_.unregisterObject(kSearchProviderPath);
}

host::Status ShellSearchProvider::register_on_bus() {
    return export_on_bus(connection_, kSearchProviderPath, kSearchProviderInterface, this,
                         "the search provider", registered_);
}

void ShellSearchProvider::refuse(const QString& text) {
    // Outside a D-Bus call there is no caller to answer, so this does nothing. Within one, Qt
    // ignores the slot's return value once an error reply is sent.
    if (calledFromDBus()) sendErrorReply(kSearchRefusedError, text);
}

QStringList ShellSearchProvider::result_ids(const QStringList& terms) {
    const QString text = search_text_from_terms(terms);
    auto page = provider_.query(text, 0, kMaxShellResults);
    if (!page) {
        host::log::warn("desktop search failed", {{"error", page.error()}});
        refuse(page.error());
        return {};
    }
    QStringList ids;
    for (const host::search::SearchHit& hit : page.value().hits)
        ids.push_back(hit.id);
    return ids;
}

QStringList ShellSearchProvider::GetInitialResultSet(const QStringList& terms) {
    return result_ids(terms);
}

QStringList ShellSearchProvider::GetSubsearchResultSet(const QStringList&,
                                                       const QStringList& terms) {
    return result_ids(terms);
}

ResultMetas ShellSearchProvider::GetResultMetas(const QStringList& identifiers) {
    ResultMetas metas;
    // The cap counts positions, so skipped ids use it up too and the answer can be shorter than
    // the request.
    for (qsizetype i = 0; i < identifiers.size() && i < kMaxMetaRequests; ++i) {
        const QString& id = identifiers[i];
        if (id.size() > kMaxResultIdChars) continue;
        auto hit = provider_.find(id);
        // Ids that are gone since the search are left out; the shell skips them.
        if (hit && hit.value()) metas.push_back(result_meta(*hit.value()));
    }
    return metas;
}

void ShellSearchProvider::ActivateResult(const QString& identifier, const QStringList&, uint) {
    if (identifier.size() > kMaxResultIdChars) return refuse("The result identifier is too long.");
    if (host::Status opened = activate_search_result(app_, provider_, identifier); !opened)
        return refuse(opened.error());
    if (raise_window_) raise_window_();
}

void ShellSearchProvider::LaunchSearch(const QStringList& terms, uint) {
    open_search(app_, search_text_from_terms(terms));
    if (raise_window_) raise_window_();
}

void start_search_provider(MailApp& app, std::function<void()> raise_window) {
    auto provider = std::make_shared<ShellSearchProvider>(app, std::move(raise_window));
    app.keep_alive(provider);
    ShellSearchProvider* raw = provider.get();
    // With raw as the timer's context, the call is dropped if the provider is destroyed before it
    // fires.
    QTimer::singleShot(0, raw, [raw] {
        if (auto status = raw->register_on_bus(); !status)
            host::log::warn("desktop search is not available", {{"error", status.error()}});
    });
}

}  // namespace mail
