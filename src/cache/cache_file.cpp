#include "cache/cache_file.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "cache/cache_schema.h"
#include "host/core/log.h"
#include "host/core/sqlite_statement.h"

namespace mail::cache {

namespace {

// How long a writer waits for another connection's transaction (another Mail
// process reading the same cache) before it reports the cache busy.
constexpr int kBusyTimeoutMs = 5000;

enum class Verdict { Ready, Unusable, Failed };

struct Attempt {
    Verdict verdict = Verdict::Failed;
    sqlite3* db = nullptr;
    QString why;
};

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The per-connection settings; journal_mode answers with a row, so it is stepped.
// Pages are read, not mapped: a listing reads every row of a mailbox, and every
// mapped page it touched stays resident in the process as long as the account's
// session keeps the cache open (60 MB for 100,000 messages, against a few
// percent of the listing's time saved). The connection is used by one thread
// at a time (NOMUTEX at opening), so SQLite takes no lock per call. The log is
// copied back into the file every 8,192 pages (32 MB) rather than SQLite's
// 1,000: a first sync of 100,000 headers then checkpoints a few times instead
// of some thirty, each time rewriting the same index pages (an eighth of its
// storing time). A crash loses nothing by it; the log file keeps that size on
// disk.
bool configure(sqlite3* db) {
    host::sqlite::Statement wal(db, "PRAGMA journal_mode = WAL");
    if (!wal.ok() || wal.step() != SQLITE_ROW) return false;
    return exec(db,
                "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
                "PRAGMA mmap_size = 0; PRAGMA wal_autocheckpoint = 8192;");
}

// The steps from version `from` on, and the new version, in one transaction
// (a crash midway leaves the file as it was); what went wrong, if anything.
std::optional<QString> upgrade(sqlite3* db, int from) {
    if (!configure(db) || !exec(db, "BEGIN IMMEDIATE")) return host::sqlite::error_text(db);
    const QByteArray mark = "PRAGMA user_version = " + QByteArray::number(kSchemaVersion);
    bool done = true;
    for (int step = from; done && step < kSchemaVersion; ++step)
        done = exec(db, kSchemaSteps[step]);
    if (done && exec(db, mark.constData()) && exec(db, "COMMIT")) return std::nullopt;
    const QString why = host::sqlite::error_text(db);
    exec(db, "ROLLBACK");
    return why;
}

Attempt try_open(const QString& path) {
    Attempt a;
    const QByteArray name = QFile::encodeName(path);
    const int rc =
        sqlite3_open_v2(name.constData(), &a.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        a.why = a.db ? host::sqlite::error_text(a.db) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(a.db);
        a.db = nullptr;
        return a;
    }
    sqlite3_busy_timeout(a.db, kBusyTimeoutMs);
    // A file that is no database at all fails its first read here.
    const auto id = host::sqlite::query_int(a.db, "PRAGMA application_id");
    const auto version = host::sqlite::query_int(a.db, "PRAGMA user_version");
    const auto tables = host::sqlite::query_int(a.db, "SELECT count(*) FROM sqlite_master");
    if (!id || !version || !tables) {
        // Only a file SQLite reads and rejects is set aside; one it cannot read at
        // all (no permission, a folder in its place) is the user's to look at.
        const int code = sqlite3_errcode(a.db);
        a.verdict =
            code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Verdict::Unusable : Verdict::Failed;
        a.why = host::sqlite::error_text(a.db);
    } else if (*tables == 0) {
        const auto problem = upgrade(a.db, 0);
        a.verdict = problem ? Verdict::Failed : Verdict::Ready;
        if (problem) a.why = "could not create its tables: " + *problem;
    } else if (*id != kApplicationId) {
        a.verdict = Verdict::Unusable;
        a.why = "a database of another program";
    } else if (*version >= 1 && *version < kSchemaVersion) {
        // Upgraded in place: the cached mail stays, so no start refetches it.
        const auto problem = upgrade(a.db, int(*version));
        a.verdict = problem ? Verdict::Unusable : Verdict::Ready;
        if (problem) a.why = "could not be upgraded: " + *problem;
    } else if (*version != kSchemaVersion) {
        a.verdict = Verdict::Unusable;
        a.why =
            QString("a cache of version %1, this build reads %2").arg(*version).arg(kSchemaVersion);
    } else {
        a.verdict = configure(a.db) ? Verdict::Ready : Verdict::Unusable;
        if (a.verdict != Verdict::Ready) a.why = "unreadable: " + host::sqlite::error_text(a.db);
    }
    if (a.verdict != Verdict::Ready) {
        sqlite3_close(a.db);
        a.db = nullptr;
    }
    return a;
}

// The file and its write-ahead log move together, so the log is never applied
// to the fresh file made in their place; the shared-memory index is only a
// cache of the log and goes.
host::Result<QString> move_aside(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-hhmmss-zzz");
    const QString target = path + ".unusable-" + stamp;
    if (!QFile::rename(path, target)) {
        return host::Error{"the unusable mail cache " + path + " could not be moved aside"};
    }
    if (QFile::exists(path + "-wal") && !QFile::rename(path + "-wal", target + "-wal")) {
        QFile::remove(path + "-wal");
    }
    QFile::remove(path + "-shm");
    QFile::remove(path + "-journal");
    return target;
}

}  // namespace

host::Result<OpenedFile> open_cache_file(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return host::Error{"the mail cache folder could not be made: " + folder};
    Attempt first = try_open(path);
    if (first.verdict == Verdict::Ready) return OpenedFile{first.db, std::nullopt};
    if (first.verdict == Verdict::Failed) {
        return host::Error{"the mail cache could not be opened: " + first.why};
    }
    auto aside = move_aside(path);
    if (!aside) return host::Error{aside.error()};
    host::log::warn("mail cache set aside and started afresh",
                    {{"reason", first.why}, {"moved_to", aside.value()}});
    Attempt fresh = try_open(path);
    if (fresh.verdict != Verdict::Ready) {
        return host::Error{"the mail cache could not be made afresh: " + fresh.why};
    }
    return OpenedFile{fresh.db, aside.value()};
}

}  // namespace mail::cache
