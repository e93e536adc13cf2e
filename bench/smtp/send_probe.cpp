// smtp_send_probe PORT CA_FILE OUT.eml: builds a message with a 10 MB attachment
// and submits it over STARTTLS to the SMTP peer as the live backend does, then
// prints one line: "seconds=S build_seconds=B bytes=N peak_growth_bytes=M". The
// message is also written to OUT.eml so that curl can send exactly the same bytes.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

#include "engine/live/live_backend_smtp.h"
#include "engine/outgoing/outgoing.h"
#include "host/core/net.h"

namespace {

constexpr int kAttachmentBytes = 10 * 1024 * 1024;

long peak_rss_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: smtp_send_probe PORT CA_FILE OUT.eml\n");
        return 2;
    }
    mail::StoredConfig settings;
    settings.email = "alice@example.org";
    settings.username = "alice";
    settings.smtp_host = "localhost";
    settings.smtp_port = quint16(QByteArray(argv[1]).toUShort());
    mail::SmtpOptions options;
    options.tls = host::net::client_config(host::net::load_tls_settings({argv[2]}).value());
    options.timeout_ms = 60000;

    QByteArray attachment(kAttachmentBytes, '\0');
    for (int i = 0; i < kAttachmentBytes; ++i)
        attachment[i] = char((i * 2654435761u) >> 24);
    mail::DraftData draft;
    draft.to = "bob@example.org";
    draft.subject = "ten megabytes";
    draft.body = "see attachment";
    draft.attachments = {{"big", "big.bin", "application/octet-stream", kAttachmentBytes}};
    const auto source = mail::attachment_table({{"big", attachment}});
    attachment = QByteArray();  // the table holds the only copy, like a staging store

    const long baseline = peak_rss_bytes();
    QElapsedTimer timer;
    timer.start();
    auto built = mail::build_outgoing(mail::sender_of(settings), draft, source);
    if (!built) {
        std::fprintf(stderr, "build failed: %s\n", qPrintable(built.error()));
        return 1;
    }
    const double build_seconds = double(timer.nsecsElapsed()) / 1e9;
    const auto sent = mail::submit(settings, mail::PasswordCredentials{"alice", "secret"},
                                   built.value().envelope, built.value().bytes, options);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!sent) {
        std::fprintf(stderr, "submit failed: %s\n", qPrintable(sent.error()));
        return 1;
    }
    const long growth = peak_rss_bytes() - baseline;
    QFile out(argv[3]);
    if (out.open(QIODevice::WriteOnly)) out.write(built.value().bytes);
    std::printf("seconds=%.3f build_seconds=%.3f bytes=%lld peak_growth_bytes=%ld\n", seconds,
                build_seconds, static_cast<long long>(built.value().bytes.size()), growth);
    return 0;
}
