/*
 * Runs one folder through the sync engine and lets a test read the result back from both ends. A
 * test signs in with connect, opens a cache with scratch_cache, runs sync_one, and then compares
 * cached_flags with a literal map or with server_flags, which returns the same shape. Helpers that
 * check something use EXPECT, because ASSERT needs a function returning void, so the caller must
 * test the returned pointers for null.
 */
#pragma once
// What the synchronisation tests share: a cache in a scratch folder, a
// connection to a peer, and a second look at the server through Python.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "../engine_live/peers.h"
#include "cache/mail_cache.h"
#include "engine/sync/account_sync.h"

namespace synctest {

using namespace mail;

// Returns null only when the connection fails. A rejected login is recorded as a test failure but
// the client still comes back, so a non-null pointer does not prove that the user is signed in.
inline std::unique_ptr<imap::Client> connect(quint16 port, const QString& user,
                                             protocol::Interrupt interrupt = {}) {
    imap::ConnectOptions options;
    options.host = "localhost";
    options.port = port;
    options.tls = peers::imap_options().tls;
    options.timeout_ms = 30000;
    options.interrupt = std::move(interrupt);
    auto client = imap::Client::connect(options);
    EXPECT_TRUE(client.ok()) << client.error().toStdString();
    if (!client.ok()) return nullptr;
    auto signed_in = client.value()->login(user, "secret");
    EXPECT_TRUE(signed_in.ok()) << signed_in.error().toStdString();
    return std::move(client).value();
}

// The database file lives inside dir, which deletes its folder when destroyed, so dir has to
// outlive the cache.
inline std::unique_ptr<cache::MailCache> scratch_cache(const QTemporaryDir& dir) {
    auto opened = cache::MailCache::open_file(dir.filePath("cache.sqlite3"));
    EXPECT_TRUE(opened.ok()) << opened.error().toStdString();
    return opened.ok() ? std::move(opened).value() : nullptr;
}

// One folder through sync_account (which lists the folders first).
inline host::Result<sync::FolderReport> sync_one(imap::Client& client, cache::MailCache& cache,
                                                 const QString& folder,
                                                 const sync::SyncOptions& options = {},
                                                 const sync::OnProgress& progress = {}) {
    auto outcomes = sync::sync_account(client, cache, folder, options, progress);
    if (!outcomes) return host::Error{outcomes.error()};
    const auto& o = outcomes.value().at(0);
    // A run that succeeds as a whole can still carry a failed folder; both levels of failure reach
    // the caller as one host::Error.
    if (!o.report) return host::Error{o.error};
    return *o.report;
}

inline QByteArray python(const QStringList& args) {
    QProcess p;
    p.start("/usr/bin/python3", args);
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

inline QByteArray other_client(quint16 port, const QString& user, const QStringList& args) {
    return python(
        QStringList{QString(SYNC_TEST_DIR) + "/other_client.py", QString::number(port), user} +
        args);
}

// UID -> sorted flags, as the server holds them.
inline std::map<quint32, QString> server_flags(quint16 port, const QString& user,
                                               const QString& mailbox) {
    const QJsonObject state =
        QJsonDocument::fromJson(other_client(port, user, {"state", mailbox})).object();
    std::map<quint32, QString> out;
    const QJsonObject messages = state["messages"].toObject();
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        QStringList flags;
        for (const auto& f : it.value().toArray())
            flags << f.toString();
        // Flags are joined in the order the script sends them, so a match with cached_flags
        // depends on the script sorting them.
        out[it.key().toUInt()] = flags.join(' ');
    }
    return out;
}

// The same from the cache, flags sorted the same way.
inline std::map<quint32, QString> cached_flags(cache::MailCache& cache, const QByteArray& mailbox) {
    std::map<quint32, QString> out;
    auto flags = cache.uid_flags(mailbox);
    EXPECT_TRUE(flags.ok());
    if (!flags.ok()) return out;
    for (const auto& f : flags.value()) {
        QStringList words = f.flags.split(' ', Qt::SkipEmptyParts);
        // Makes the result independent of stored order: "\Seen \Flagged" becomes "\Flagged \Seen".
        words.sort();
        out[f.uid] = words.join(' ');
    }
    return out;
}

}  // namespace synctest
