// mailctl sync: brings the account's cache (the one the window reads) up to
// date with the server: INBOX and every role folder, or the one --folder
// names. Prints one JSON event per line: progress, each folder's outcome,
// then a summary with the messages cached per folder. Exit 0 when every
// folder synchronised.
#include <cstdio>
#include <optional>

#include "cache/mail_cache.h"
#include "commands.h"
#include "engine/sync/account_sync.h"
#include "imap_account.h"

namespace mail::ctl {

namespace {

constexpr const char* kUsage =
    "usage: mailctl sync --email ADDR --imap-host H [--imap-port P] [--user U]\n"
    "                    [--ca-file F]... [--folder ROLE|NAME]\n"
    "The password comes from MAIL_PASSWORD, or an OAuth access token from\n"
    "MAIL_ACCESS_TOKEN.\n";

// Status 2 marks a command line that could not be used, so a script can tell it from status 1,
// which stands for a sync that started and failed. The reason and the usage text go to stderr as
// plain text, not as a JSON event.
int fail_usage(const QString& why) {
    std::fprintf(stderr, "mailctl sync: %s\n%s", why.toLocal8Bit().constData(), kUsage);
    return 2;
}

// For failures that end the whole run. The error event is then the last line, with no summary
// after it.
int fail(const QString& why) {
    print(Json{{"event", "error"}, {"error", why.toStdString()}});
    return 1;
}

Json progress_json(const sync::SyncProgress& p) {
    return {{"event", "progress"},
            {"folder", p.mailbox.toStdString()},
            {"stage", p.stage},
            {"done", p.done},
            {"total", p.total}};
}

// The role key is present in each event, null for a folder without a role, so a reader need not
// test for it.
Json folder_json(const sync::FolderOutcome& outcome) {
    Json out{{"event", "folder"},
             {"folder", outcome.mailbox.toStdString()},
             {"role", outcome.role.isEmpty() ? Json(nullptr) : Json(outcome.role.toStdString())}};
    // An outcome without a report is a failed folder: it carries the error and none of the
    // counters below.
    if (!outcome.report) {
        out["error"] = outcome.error.toStdString();
        return out;
    }
    const sync::FolderReport& r = *outcome.report;
    out["method"] = sync::sync_method_word(r.method);
    out["messages"] = r.messages;
    out["headers_fetched"] = r.headers_fetched;
    out["bodies_fetched"] = r.bodies_fetched;
    out["flags_changed"] = r.flags_changed;
    out["removed"] = r.removed;
    out["skipped"] = r.skipped;
    out["uid_validity_changed"] = r.uid_validity_changed;
    return out;
}

// A folder Sent with role sent and 40 messages gives folders {"Sent": 40} and roles {"sent": 40}.
// A failed folder appears only in the failed list, so a missing count is not mistaken for zero.
Json summary_json(const QString& account, const std::vector<sync::FolderOutcome>& outcomes) {
    // Created as empty containers because a default Json is null; with no outcomes the summary
    // still holds {} and [].
    Json folders = Json::object();
    Json roles = Json::object();
    Json failed = Json::array();
    for (const auto& o : outcomes) {
        if (!o.report) {
            failed.push_back(o.mailbox.toStdString());
            continue;
        }
        folders[o.mailbox.toStdString()] = o.report->messages;
        if (!o.role.isEmpty()) roles[o.role.toStdString()] = o.report->messages;
    }
    return {{"event", "summary"},
            {"account", account.toStdString()},
            {"folders", folders},
            {"roles", roles},
            {"failed", failed}};
}

}  // namespace

int run_sync(const QStringList& args) {
    QCommandLineParser parser;
    parser.addOptions(imap_account_options());
    parser.addOption({"folder", "role or mailbox name", "ROLE|NAME"});
    // parse() skips the first entry as the program name, so one is put in front; otherwise the
    // first real argument would be lost.
    if (!parser.parse(QStringList{"mailctl-sync"} + args)) return fail_usage(parser.errorText());
    auto read = read_imap_account(parser);
    if (!read) return fail_usage(read.error());
    const ImapAccount& account = read.value();
    std::optional<QString> folder;
    if (parser.isSet("folder")) folder = parser.value("folder");

    // Opened before the credentials are resolved and the session is made, so an unusable cache
    // ends the command early.
    auto cache = cache::MailCache::open_for_account(account.config.email);
    if (!cache) return fail(cache.error());
    auto credentials = resolve_credentials(account.config, account.live.credentials);
    if (!credentials) return fail(credentials.error());
    ImapOptions imap;
    imap.tls = host::net::client_config(account.live.tls);
    imap.timeout_ms = account.live.imap_timeout_ms;
    auto session = imap_session(account.config, credentials.value(), imap);
    if (!session) return fail(session.error());
    // Borrowed from session, which has to stay alive until the logout below.
    imap::Client& client = *session.value();

    auto outcomes = sync::sync_account(
        client, *cache.value(), folder, sync::SyncOptions{},
        [](const sync::SyncProgress& progress) { print(progress_json(progress)); },
        [](const sync::FolderOutcome& outcome) { print(folder_json(outcome)); });
    // Only a failure of the run as a whole lands here; a single folder's failure travels inside
    // the outcomes.
    if (!outcomes) return fail(step_error(outcomes.error()));
    (void)client.logout();
    print(summary_json(account.config.email, outcomes.value()));
    // Checked after the summary is printed, so a run with one failed folder out of five still
    // reports the other four before returning 1.
    for (const auto& o : outcomes.value()) {
        if (!o.report) return 1;
    }
    return 0;
}

}  // namespace mail::ctl
