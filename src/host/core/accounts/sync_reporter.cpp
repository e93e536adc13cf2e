/*
 * Keeps one JSON object with an entry per account id: the file is read, this account's entry is
 * replaced and the whole object is written back, so the entries of other accounts survive.
 */
#include "host/core/accounts/sync_reporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <nlohmann/json.hpp>

namespace host::accounts {

Status AccountSyncReporter::record(const char* state, const QString& detail) {
    // A blank id has no entry to write, so it counts as success. Trimming serves this test alone;
    // the key below is the id as given.
    if (account_id_.trimmed().isEmpty()) return ok_status();
    if (root_.isEmpty() || !QDir().mkpath(root_))
        return Error{QString("Could not create the folder %1.").arg(root_)};
    const QString path = QDir(root_).filePath(file_name());

    nlohmann::ordered_json statuses = nlohmann::ordered_json::object();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        auto parsed =
            nlohmann::ordered_json::parse(existing.readAll().toStdString(), nullptr, false);
        if (parsed.is_object()) statuses = std::move(parsed);  // an unreadable file is only a cache
    }
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["state"] = state;
    entry["at"] = QDateTime::currentSecsSinceEpoch();
    if (!detail.isEmpty()) entry["detail"] = detail.toStdString();
    // The entry is replaced whole, so the detail of an earlier failure disappears with the next
    // success.
    statuses[account_id_.toStdString()] = std::move(entry);

    // The old file stays in place until commit, which also fails if the write before it failed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{QString("Could not write %1: %2").arg(path, file.errorString())};
    const std::string bytes =
        statuses.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    file.write(bytes.data(), qint64(bytes.size()));
    if (!file.commit())
        return Error{QString("Could not write %1: %2").arg(path, file.errorString())};
    return ok_status();
}

}  // namespace host::accounts
