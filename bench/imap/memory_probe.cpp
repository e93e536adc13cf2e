// imap_memory_probe PORT CA_FILE: one FetchFolder of INBOX from a scripted
// server (bench/imap/memory_bench.sh starts them), then what the messages keep
// and the peak resident memory of the process. One fetch per process, so the
// peak belongs to it alone.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "engine/live/live_backend_imap.h"
#include "host/core/net.h"

namespace {

qint64 status_kb(const char* field) {
    QFile file("/proc/self/status");
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ')[0].toLongLong();
    }
    return -1;
}

// What a message holds in memory: texts in UTF-16, attachment bytes as they are.
qint64 kept_bytes(const mail::MailMessage& m) {
    qint64 bytes = (m.subject.size() + m.body.size() + m.html_body.value_or("").size()) * 2;
    for (const auto& a : m.attachments)
        bytes += a.data.size();
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: imap_memory_probe PORT CA_FILE\n");
        return 2;
    }
    mail::StoredConfig config;
    config.email = "alice@example.org";
    config.username = "alice";
    config.password = "secret";
    config.imap_host = "localhost";
    config.imap_port = QByteArray(argv[1]).toUShort();
    auto tls = host::net::load_tls_settings({QString::fromLocal8Bit(argv[2])});
    if (!tls) return 2;
    const mail::ImapOptions options{host::net::client_config(tls.value()), 120000};
    const qint64 before_kb = status_kb("VmRSS:");
    auto fetched = mail::fetch_folder(config, mail::PasswordCredentials{"alice", "secret"},
                                      mail::FolderRole::Inbox, options);
    qint64 kept = 0;
    size_t count = 0;
    if (fetched) {
        count = fetched.value().size();
        for (const auto& m : fetched.value())
            kept += kept_bytes(m);
    }
    std::printf("messages=%-3zu kept_MB=%-7.1f start_MB=%-6.1f peak_MB=%-7.1f %s\n", count,
                kept / 1048576.0, before_kb / 1024.0, status_kb("VmHWM:") / 1024.0,
                fetched ? "" : fetched.error().toLocal8Bit().constData());
    return fetched ? 0 : 1;
}
