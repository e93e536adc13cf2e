#pragma once

// Desktop search: the running Mail answers the desktop shell's search provider
// interface (org.gnome.Shell.SearchProvider2) on the session bus, under the
// name Mail already owns. The shell finds it through the search-provider file
// shipped beside the desktop file. Every term and identifier is outside input:
// bounded, cleaned and only ever searched for as quoted words.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "app/search/search_provider.h"
#include "host/core/result.h"

namespace mail {

inline constexpr const char* kSearchProviderPath = "/net/mailclient/Mail/SearchProvider";
inline constexpr const char* kSearchProviderInterface = "org.gnome.Shell.SearchProvider2";
inline constexpr const char* kSearchRefusedError = "net.mailclient.Mail.Error.Refused";

using ResultMetas = QList<QVariantMap>;

class ShellSearchProvider : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")

  public:
    // `raise_window` brings the Mail window to the front after an activation.
    ShellSearchProvider(MailApp& app, std::function<void()> raise_window,
                        QDBusConnection connection = QDBusConnection::sessionBus());
    ~ShellSearchProvider() override;

    // Exports the object and takes Mail's bus name (already owning it is fine).
    host::Status register_on_bus();

  public slots:
    QStringList GetInitialResultSet(const QStringList& terms);
    // Searched afresh: the previous set may have been cut to the shell's page,
    // so narrowing it could miss results the longer text matches.
    QStringList GetSubsearchResultSet(const QStringList& previous_results,
                                      const QStringList& terms);
    ResultMetas GetResultMetas(const QStringList& identifiers);
    void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);

  private:
    QStringList result_ids(const QStringList& terms);
    void refuse(const QString& text);

    MailApp& app_;
    MailSearchProvider provider_;
    std::function<void()> raise_window_;
    QDBusConnection connection_;
    bool registered_ = false;
};

// Offers desktop search for the window once its event loop runs.
void start_search_provider(MailApp& app, std::function<void()> raise_window);

}  // namespace mail
