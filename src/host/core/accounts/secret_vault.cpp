#include "host/core/accounts/secret_vault.h"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <mutex>

#include "host/core/log.h"
#include "host/core/paths.h"

namespace host::accounts {

namespace {

using json = nlohmann::ordered_json;

// A keyring that does not answer (a locked collection waiting on a prompt nobody
// sees, a hung bus) must not freeze the caller forever.
constexpr int kKeyringTimeoutMs = 15000;

// Secrets that could not be written to the keyring, kept for the rest of the run.
// The keyring is one per desktop and the vault is opened from more than one
// thread, so this one table is guarded.
struct SessionSecrets {
    std::mutex mutex;
    std::map<std::pair<QString, QString>, std::optional<Secret>> entries;
};
SessionSecrets& session() {
    static SessionSecrets secrets;
    return secrets;
}

QByteArray envelope(const Secret& secret) {
    json value = json::object();
    value["text"] = secret.text.toStdString();
    if (secret.document) value["document"] = *secret.document;
    return QByteArray::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

Secret from_envelope(const QByteArray& bytes) {
    json value = json::parse(bytes.toStdString(), nullptr, false);
    if (value.is_object() && value.contains("text") && value["text"].is_string()) {
        Secret secret{QString::fromStdString(value["text"].get<std::string>()), std::nullopt};
        if (value.contains("document")) secret.document = value["document"];
        return secret;
    }
    return {QString::fromUtf8(bytes), std::nullopt};  // written by another tool: plain text
}

// Runs a keyring job to completion on this thread; false on time-out.
bool run_job(QKeychain::Job& job) {
    if (!QCoreApplication::instance()) return false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&done] { done = true; });
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    if (!done) loop.exec();
    return done;
}

QString keyring_failure(const QString& detail) {
    return QString(
               "The desktop keyring is not available (%1). Secrets are kept in memory until "
               "Mail closes.")
        .arg(detail);
}

std::optional<std::optional<Secret>> session_lookup(const QString& service, const QString& key) {
    auto& s = session();
    std::lock_guard lock(s.mutex);
    auto it = s.entries.find({service, key});
    if (it == s.entries.end()) return std::nullopt;
    return it->second;
}

void session_store(const QString& service, const QString& key, std::optional<Secret> secret) {
    auto& s = session();
    std::lock_guard lock(s.mutex);
    s.entries[{service, key}] = std::move(secret);
}

void session_forget(const QString& service, const QString& key) {
    auto& s = session();
    std::lock_guard lock(s.mutex);
    s.entries.erase({service, key});
}

Status write_secret(const QString& service, const QString& key, const Secret& secret) {
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setTextData(QString::fromUtf8(envelope(secret)));
    if (!QCoreApplication::instance()) return Error{keyring_failure("no application instance")};
    if (!run_job(job)) return Error{keyring_failure("it did not answer")};
    if (job.error() != QKeychain::NoError) return Error{keyring_failure(job.errorString())};
    return ok_status();
}

Status delete_secret(const QString& service, const QString& key) {
    QKeychain::DeletePasswordJob job(service);
    job.setKey(key);
    if (!QCoreApplication::instance()) return Error{keyring_failure("no application instance")};
    if (!run_job(job)) return Error{keyring_failure("it did not answer")};
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        return Error{keyring_failure(job.errorString())};
    return ok_status();
}

}  // namespace

SecretVault SecretVault::open() {
    if (auto root = config_root()) return open_in(*root);
    return SecretVault(QString(kAppId));
}

SecretVault SecretVault::open_in(const QString& dir) {
    // One keyring scope per configuration folder, so a second profile (or a test's
    // private folder) never reads another's secrets.
    return SecretVault(QString("%1:%2").arg(kAppId, QDir(dir).absolutePath()));
}

Result<std::optional<Secret>> SecretVault::get(const QString& key) {
    if (auto it = pending_.find(key); it != pending_.end()) return it->second;
    if (auto kept = session_lookup(service_, key)) return *kept;

    QKeychain::ReadPasswordJob job(service_);
    job.setKey(key);
    if (!QCoreApplication::instance()) return Error{keyring_failure("no application instance")};
    if (!run_job(job)) return Error{keyring_failure("it did not answer")};
    if (job.error() == QKeychain::EntryNotFound) return std::optional<Secret>{};
    if (job.error() != QKeychain::NoError) return Error{keyring_failure(job.errorString())};
    return std::optional<Secret>{from_envelope(job.textData().toUtf8())};
}

void SecretVault::put(const QString& key, Secret secret) {
    pending_[key] = std::move(secret);
}

void SecretVault::remove(const QString& key) {
    pending_[key] = std::nullopt;
}

Status SecretVault::try_save() {
    std::optional<QString> first_error;
    for (auto& [key, change] : pending_) {
        Status written =
            change ? write_secret(service_, key, *change) : delete_secret(service_, key);
        if (written) {
            session_forget(service_, key);
            continue;
        }
        // Keep it for this run only; the key, never the secret, goes to the log.
        session_store(service_, key, change);
        log::warn("secret kept in memory", {{"key", key}, {"error", written.error()}});
        if (!first_error) first_error = written.error();
    }
    pending_.clear();
    if (first_error) return Error{*first_error};
    return ok_status();
}

}  // namespace host::accounts
