// mailctl fetch: Connect then FetchFolder through the live backend, printing
// every engine event as one JSON object per line.
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <string>

#include "commands.h"
#include "engine/engine.h"
#include "engine/live/live_backend.h"

namespace mail::ctl {

namespace {

// Turns command-line options and environment variables into an account config, hands two commands
// to an engine worker and prints what comes back until the fetch reports that it is finished. The
// two commands are queued without waiting in between, so the event loop tells their results apart
// by request id. Folder contents take their own streaming path through print_folder, while the
// other events go through event_json and print. Both paths share dumped for the text and write to
// the same stdout, so the line format is decided in one place. event_json, print and
// token_environment are declared in commands.h and so can be used outside fetch.
Json str(const QString& value) {
    return value.toStdString();
}

// Starts from the same object that decode prints and adds what the stored message knows, so a
// field added to decoded_message_json shows up here too.
Json message_line(const MailMessage& m) {
    Json out = decoded_message_json(m);
    out["date"] = m.date;
    out["read"] = m.read;
    out["starred"] = m.starred;
    out["folder"] = str(folder_role_word(m.folder));
    return out;
}

// Indent -1 keeps the value on one line. The replace handler writes U+FFFD for bytes that are not
// valid UTF-8; the default strict handler would throw and end the output midway.
std::string dumped(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

// Tries one event type after another; get yields null when the event holds a different one. Key
// order in the output follows the order written here, because Json is an ordered_json.
Json event_json(const EngineEvent& event) {
    if (const auto* e = event.get<EngineEvent::Connected>()) {
        return {{"event", "Connected"},
                {"request", str(e->request.text())},
                {"account", str(e->account)}};
    }
    if (const auto* e = event.get<EngineEvent::FoldersListed>()) {
        Json folders = Json::array();
        for (const QString& f : e->folders)
            folders.push_back(str(f));
        return {{"event", "FoldersListed"},
                {"request", str(e->request.text())},
                {"account", str(e->account)},
                {"folders", folders}};
    }
    if (const auto* e = event.get<EngineEvent::Delivered>()) {
        Json left_out = Json::array();
        for (const QString& a : e->left_out)
            left_out.push_back(str(a));
        return {{"event", "Delivered"},
                {"request", str(e->request.text())},
                {"bytes", e->bytes},
                {"not_sent_to", left_out}};
    }
    if (const auto* e = event.get<EngineEvent::Failed>()) {
        return {{"event", "Failed"},
                {"kind", command_kind_name(e->kind)},
                {"request", str(e->request.text())},
                {"operation", str(e->operation)},
                {"message", str(e->message)}};
    }
    if (const auto* e = event.get<EngineEvent::Finished>()) {
        return {{"event", "Finished"},
                {"request", str(e->request.text())},
                {"kind", command_kind_name(e->kind)}};
    }
    // Types without a branch above still give a line, with only their tag. FolderFetched would
    // land here as well and lose its messages, which is why run_fetch sends it to print_folder.
    return {{"event", "Other"}, {"tag", event.tag()}};
}

void print(const Json& value) {
    write(dumped(value));
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace {

// Still one JSON object on one line, but written a message at a time: a folder
// of large messages never becomes one string the size of them all.
void print_folder(const EngineEvent::FolderFetched& e) {
    Json fields{{"event", "FolderFetched"},         {"folder", str(folder_role_word(e.folder))},
                {"request", str(e.request.text())}, {"account", str(e.account)},
                {"from_cache", e.from_cache},       {"complete", e.complete}};
    // The key is left out, not set to null, when there is no sync time.
    if (e.synced_at) fields["synced_at"] = *e.synced_at;
    std::string head = dumped(fields);
    // Valid only because fields is never empty: {"a":1} becomes {"a":1 and the text ,"messages":[
    // can follow directly. The final write closes both the array and this object.
    head.pop_back();  // the closing brace; the messages follow
    write(head + ",\"messages\":[");
    for (size_t i = 0; i < e.messages.size(); ++i) {
        // The comma goes before each message but the first, so two messages give [m0,m1] and an
        // empty folder gives [].
        write((i ? "," : "") + dumped(message_line(e.messages[i])));
    }
    write("]}\n");
    std::fflush(stdout);
}

// getline drops the newline but keeps a carriage return, so "secret\r\n" would otherwise end in a
// stray \r. At end of input the result is an empty string.
QString first_stdin_line() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

}  // namespace

// The token given on the command line lives only in this process: the vault
// holds it as a pending, never-saved entry, so nothing reaches the keyring.
CredentialEnvironment token_environment(const QString& email, const QString& token,
                                        const QString& scratch) {
    CredentialEnvironment env = default_credential_environment();
    // Captures by value because the vault is opened after this function has returned. Only the
    // path of scratch is copied, so the caller must keep the directory itself alive for as long as
    // the environment is in use.
    env.open_vault = [=] {
        auto vault = host::accounts::SecretVault::open_in(scratch);
        vault.put(email, token_secret(OAuthTokens{token, "", 3600, unix_seconds_now()}));
        return vault;
    };
    return env;
}

// Returns 2 for bad arguments, an unknown role or an unreadable CA file, all before the engine
// starts. After that it returns 0 or 1 depending on whether a folder arrived.
int run_fetch(const QStringList& args) {
    QCommandLineParser parser;
    parser.addOptions({{"email", "address", "ADDR"},
                       {"imap-host", "host", "H"},
                       {"imap-port", "port", "P", "993"},
                       {"user", "login", "U"},
                       {"ca-file", "extra CA", "F"},
                       {"folder", "role", "ROLE", "inbox"}});
    // parse treats the first entry as the program name and skips it, so a placeholder is put in
    // front of the real arguments.
    if (!parser.parse(QStringList{"mailctl-fetch"} + args) || !parser.isSet("email") ||
        !parser.isSet("imap-host")) {
        std::fprintf(stderr,
                     "usage: mailctl fetch --email ADDR --imap-host H [--imap-port P] "
                     "[--user U] [--ca-file F] [--folder ROLE]\n");
        return 2;
    }
    const auto role = folder_role_from_word(parser.value("folder"));
    if (!role) {
        std::fprintf(stderr, "mailctl fetch: unknown folder role\n");
        return 2;
    }
    StoredConfig config;
    config.email = parser.value("email");
    config.imap_host = parser.value("imap-host");
    config.imap_port = parser.value("imap-port").toUShort();
    config.username = parser.value("user");

    LiveBackendOptions options = default_live_options();
    if (parser.isSet("ca-file")) {
        auto extra = host::net::load_tls_settings({parser.value("ca-file")});
        if (!extra) {
            std::fprintf(stderr, "mailctl fetch: %s\n", extra.error().toLocal8Bit().constData());
            return 2;
        }
        // Appends to the authorities from the default options, so the extra CA adds to them and
        // does not replace them.
        options.tls.extra_authorities += extra.value().extra_authorities;
    }
    // Declared before the engine, so it is destroyed after it and the directory outlives the
    // worker's handle.
    QTemporaryDir scratch;
    const QString token = qEnvironmentVariable("MAIL_ACCESS_TOKEN");
    // A token wins over a password. Standard input is read only when both variables are empty.
    if (!token.isEmpty()) {
        config.auth = AuthKind::OAuth;
        options.credentials = token_environment(config.email, token, scratch.path());
    } else {
        config.password = qEnvironmentVariable("MAIL_PASSWORD");
        if (config.password.isEmpty()) config.password = first_stdin_line();
    }
    // Must come after the CA file is merged: this is a copy, and an earlier one would lack the
    // extra authorities.
    options.credentials.tls = options.tls;

    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options));
    engine.send(connect_command(config));
    const EngineCommand fetch = fetch_command(config, *role);
    // Kept so the loop can recognise the end of this request; the Finished event of the connect
    // command carries another id and must not stop it.
    const RequestId fetch_id = fetch.request;
    engine.send(fetch);
    bool fetched = false;
    for (;;) {
        auto event = engine.wait_event();
        // No event means the stream has ended before the fetch finished.
        if (!event) return 1;
        if (const auto* folder = event->get<EngineEvent::FolderFetched>()) {
            print_folder(*folder);
        } else {
            print(event_json(*event));
        }
        if (event->get<EngineEvent::FolderFetched>()) fetched = true;
        const auto* done = event->get<EngineEvent::Finished>();
        // A Failed event is printed but does not end the loop; the exit code rests on whether
        // FolderFetched was seen by now.
        if (done && done->request == fetch_id) return fetched ? 0 : 1;
    }
}

}  // namespace mail::ctl
