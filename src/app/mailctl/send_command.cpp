// mailctl send: one SendMessage through the live backend, printing every
// engine event as one JSON object per line; exit 0 only once the server
// accepted the message.
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "attachments/media_type.h"
#include "commands.h"
#include "engine/engine.h"
#include "engine/live/live_backend.h"

namespace mail::ctl {

namespace {

constexpr const char* kUsage =
    "usage: mailctl send --email ADDR --smtp-host H [--smtp-port P] [--user U] [--ca-file F]\n"
    "                    --to LIST [--cc LIST] [--bcc LIST] --subject S --body TEXT\n"
    "                    [--html FILE] [--attach FILE]...\n"
    "The password comes from MAIL_PASSWORD, or an OAuth access token from MAIL_ACCESS_TOKEN.\n";

int fail_usage(const QString& why = {}) {
    if (!why.isEmpty()) std::fprintf(stderr, "mailctl send: %s\n", why.toLocal8Bit().constData());
    std::fputs(kUsage, stderr);
    return 2;
}

// Reads the whole file into memory. The error text names the path and the system's reason, so
// callers can show it as it is.
host::Result<QByteArray> read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return host::Error{"cannot read " + path + ": " + file.errorString()};
    }
    return file.readAll();
}

}  // namespace

int run_send(const QStringList& args) {
    QCommandLineParser parser;
    parser.addOptions({{"email", "address", "ADDR"},
                       {"smtp-host", "host", "H"},
                       {"smtp-port", "port", "P", "465"},
                       {"user", "login", "U"},
                       {"ca-file", "extra CA", "F"},
                       {"to", "recipients", "LIST"},
                       {"cc", "recipients", "LIST"},
                       {"bcc", "recipients", "LIST"},
                       {"subject", "subject", "S"},
                       {"body", "plain text", "TEXT"},
                       {"html", "HTML body file", "FILE"},
                       {"attach", "file to attach", "FILE"}});
    if (!parser.parse(QStringList{"mailctl-send"} + args)) return fail_usage(parser.errorText());
    // Only presence is checked, so an empty value such as --subject "" is accepted. The port is
    // not in the list because it defaults to 465.
    for (const char* required : {"email", "smtp-host", "to", "subject", "body"}) {
        if (!parser.isSet(required)) return fail_usage(QString("--%1 is required").arg(required));
    }
    StoredConfig config;
    config.email = parser.value("email");
    config.smtp_host = parser.value("smtp-host");
    bool port_ok = false;
    config.smtp_port = parser.value("smtp-port").toUShort(&port_ok);
    // A word or a number above 65535 fails the conversion and stops here, before any file is read.
    if (!port_ok) return fail_usage("--smtp-port must be a port number");
    config.username = parser.value("user");

    DraftData draft;
    draft.to = parser.value("to");
    draft.cc = parser.value("cc");
    draft.bcc = parser.value("bcc");
    draft.subject = parser.value("subject");
    draft.body = parser.value("body");
    if (parser.isSet("html")) {
        auto html = read_file(parser.value("html"));
        if (!html) return fail_usage(html.error());
        // The file is taken as UTF-8; bytes that are not valid UTF-8 become replacement
        // characters.
        draft.html_body = QString::fromUtf8(html.value());
    }
    std::map<QString, QByteArray> contents;
    for (const QString& path : parser.values("attach")) {
        auto bytes = read_file(path);
        if (!bytes) return fail_usage(bytes.error());
        // Numbered by the entries stored so far, so the files get mailctl-file:0, mailctl-file:1
        // and so on. Attaching the same path twice therefore gives two separate entries.
        const QString id = QString("mailctl-file:%1").arg(contents.size());
        const QString name = QFileInfo(path).fileName();
        draft.attachments.push_back(DraftAttachment{id, name, media_type_for_name(name),
                                                    std::uint64_t(bytes.value().size())});
        // The bytes are moved out only now, after their size went into the draft; moving them
        // first would record the wrong size.
        contents.emplace(id, std::move(bytes).value());
    }

    LiveBackendOptions options = default_live_options();
    if (parser.isSet("ca-file")) {
        // value() returns the last --ca-file given, so a repeated option does not add up here.
        auto extra = host::net::load_tls_settings({parser.value("ca-file")});
        if (!extra) return fail_usage(extra.error());
        options.tls.extra_authorities += extra.value().extra_authorities;
    }
    // The draft carries just id, name, type and size for each attachment. The bytes reach the
    // backend through this table under the same ids, so both sides must use the ids made above.
    options.attachments = attachment_table(std::move(contents));
    // Declared before the engine so that it is removed after it; a token vault is opened inside
    // this directory.
    QTemporaryDir scratch;
    const QString token = qEnvironmentVariable("MAIL_ACCESS_TOKEN");
    if (!token.isEmpty()) {
        config.auth = AuthKind::OAuth;
        options.credentials = token_environment(config.email, token, scratch.path());
    } else {
        config.password = qEnvironmentVariable("MAIL_PASSWORD");
        // Standard input is not consulted here, so with neither variable set the command stops
        // before an engine is started.
        if (config.password.isEmpty()) return fail_usage("set MAIL_PASSWORD or MAIL_ACCESS_TOKEN");
    }
    // Set after the token branch, because token_environment returns a fresh credentials object
    // that would overwrite it.
    options.credentials.tls = options.tls;

    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options));
    engine.send(send_message_command(config, std::move(draft)));
    bool delivered = false;
    // Just one command was sent, so the first Finished event ends the loop without comparing
    // request ids. The loop also ends when no further event comes. Only a Delivered event seen on
    // the way gives exit code 0; Finished alone gives 1.
    while (auto event = engine.wait_event()) {
        print(event_json(*event));
        if (event->get<EngineEvent::Delivered>()) delivered = true;
        if (event->get<EngineEvent::Finished>()) break;
    }
    return delivered ? 0 : 1;
}

}  // namespace mail::ctl
