// A writer killed in the middle of a batch leaves a cache that opens without
// being set aside, passes SQLite's and the word index's integrity checks, and
// holds every batch it reported whole, the one it was writing whole or not at
// all, and a UIDNEXT that matches the headers stored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <string>

#include "cache/mail_cache.h"

using namespace mail::cache;

namespace {

constexpr std::int64_t kBatch = 20;

// Runs the writer until it has printed at least stop_after, kills it at some
// point after that, and returns the last batch it reported.
std::int64_t run_and_kill(const QString& path, std::int64_t stop_after, std::mt19937& rng) {
    const std::string writer = std::string(MAIL_BINARY_DIR) + "/cache_crash_writer";
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const QByteArray native = QFile::encodeName(path);
        execl(writer.c_str(), writer.c_str(), native.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::int64_t last = 0;
    std::string line;
    char c;
    bool killed = false;
    while (read(out[0], &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        last = std::stoll(line);
        line.clear();
        if (last >= stop_after && !killed) {
            usleep(useconds_t(rng() % 3000));
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? last : -1;
}

std::string pragma_text(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::string out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (rc != SQLITE_DONE) out = sqlite3_errmsg(db);
    } else {
        out = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

TEST(CacheCrash, AKilledWriterLeavesEveryReportedBatchWholeAndTheIndexInStep) {
    QTemporaryDir dir;
    const QString path = dir.filePath("crash.sqlite3");
    std::mt19937 rng(std::random_device{}());
    std::int64_t stored = 0;
    for (int round = 0; round < 4; ++round) {
        const std::int64_t reported =
            run_and_kill(path, stored + 5 + std::int64_t(rng() % 40), rng);
        ASSERT_GT(reported, stored) << "the writer ended by itself or wrote nothing";

        EXPECT_EQ(pragma_text(path, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(pragma_text(path,
                              "INSERT INTO message_words(message_words, rank) "
                              "VALUES ('integrity-check', 1)"),
                  "");
        auto opened = MailCache::open_file(path);
        ASSERT_TRUE(opened) << opened.error().toStdString();
        MailCache& cache = *opened.value();
        ASSERT_FALSE(cache.set_aside()) << "a crash made the cache unusable";
        const std::int64_t total = cache.counts("INBOX").value().total;
        ASSERT_EQ(total % kBatch, 0) << "a batch was stored in part";
        stored = total / kBatch;
        ASSERT_TRUE(stored == reported || stored == reported + 1) << stored << " vs " << reported;
        EXPECT_EQ(cache.mailbox_state("INBOX").value()->uid_next, quint32(total + 1));
        for (const std::int64_t n : {std::int64_t(1), stored / 2 + 1, stored}) {
            // "message" last: only the last word is also a prefix, and "batch1"
            // as a prefix would find batch10 too.
            const auto hits =
                cache.search(QString("batch%1 message").arg(n), 100, QByteArray("INBOX"));
            ASSERT_TRUE(hits);
            EXPECT_EQ(std::int64_t(hits.value().size()), kBatch) << "batch " << n;
        }
        EXPECT_TRUE(cache.search(QString("batch%1 message").arg(stored + 1), 100).value().empty());
    }
}

}  // namespace
