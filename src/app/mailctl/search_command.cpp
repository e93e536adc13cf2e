// mailctl search QUERY...: asks the running Mail what its desktop search finds
// and prints the results as one JSON array of {"id", "title", "secondary"},
// best first (an empty array when nothing matches). Exits 1 when no Mail runs
// on the session bus or it refuses, 2 without a query.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QRegularExpression>
#include <QVariantMap>
#include <cstdio>

#include "commands.h"
#include "host/core/result.h"

namespace mail::ctl {

namespace {

constexpr const char* kService = "net.mailclient.Mail";
constexpr const char* kPath = "/net/mailclient/Mail/SearchProvider";
constexpr const char* kInterface = "org.gnome.Shell.SearchProvider2";
// Searching is quick; a window that takes longer than this is hung.
constexpr int kCallTimeoutMs = 10000;

int fail(const QString& text) {
    std::fprintf(stderr, "mailctl search: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// The reply, or the sentence saying why there is none.
host::Result<QDBusMessage> call(QDBusConnection& bus, const QString& method,
                                const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ErrorMessage && !reply.arguments().isEmpty()) return reply;
    if (reply.errorName() == "org.freedesktop.DBus.Error.ServiceUnknown")
        return host::Error{"no running Mail was found on the session bus"};
    return host::Error{"Mail refused the search: " + reply.errorMessage()};
}

}  // namespace

int run_search(const QStringList& args) {
    // The shell hands over the typed words as terms; so does this.
    QStringList terms;
    for (const QString& arg : args)
        terms += arg.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    if (terms.isEmpty()) {
        std::fputs("usage: mailctl search QUERY...\n", stderr);
        return 2;
    }
    qDBusRegisterMetaType<QList<QVariantMap>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail("no session bus is available (" + bus.lastError().message() + ")");
    if (!bus.interface()->isServiceRegistered(kService).value())
        return fail("no running Mail was found on the session bus");

    auto found = call(bus, "GetInitialResultSet", {terms});
    if (!found) return fail(found.error());
    const QStringList ids = found.value().arguments().front().toStringList();
    Json results = Json::array();
    if (!ids.isEmpty()) {
        auto metas = call(bus, "GetResultMetas", {ids});
        if (!metas) return fail(metas.error());
        const auto list = qdbus_cast<QList<QVariantMap>>(
            metas.value().arguments().front().value<QDBusArgument>());
        for (const QVariantMap& meta : list)
            results.push_back(
                Json{{"id", meta.value("id").toString().toStdString()},
                     {"title", meta.value("name").toString().toStdString()},
                     {"secondary", meta.value("description").toString().toStdString()}});
    }
    print(results);
    return 0;
}

}  // namespace mail::ctl
