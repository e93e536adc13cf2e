// The 50 newest of 500 messages (about 60 KB each) from the Dovecot peer:
// the one-off fetch_folder path (connect, sign in, select, search, fetch, decode, log out)
// against the least a client could do for the same bytes over TLS.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSslSocket>

#include "engine/live/live_backend_imap.h"
#include "host/core/net.h"

namespace {

mail::StoredConfig big_account() {
    mail::StoredConfig c;
    c.email = "big@example.org";
    c.username = "big";
    c.password = qEnvironmentVariable("MAIL_TEST_IMAP_PASSWORD");
    c.imap_host = "localhost";
    c.imap_port = qEnvironmentVariable("MAIL_TEST_IMAP_PORT").toUShort();
    return c;
}

QSslConfiguration tls() {
    return host::net::client_config(
        host::net::load_tls_settings({qEnvironmentVariable("MAIL_TEST_CA_FILE")}).value());
}

bool have_peer(benchmark::State& state) {
    if (!qEnvironmentVariable("MAIL_TEST_IMAP_PORT").isEmpty()) return true;
    state.SkipWithError("start tests/peers/dovecot/start.sh and source its env first");
    return false;
}

void BM_FetchFolder(benchmark::State& state) {
    if (!have_peer(state)) return;
    const auto config = big_account();
    const mail::ImapOptions options{tls(), 30000};
    const mail::Credentials creds = mail::PasswordCredentials{"big", config.password};
    for (auto _ : state) {
        auto r = mail::fetch_folder(config, creds, mail::FolderRole::Inbox, options);
        if (!r.ok() || r.value().size() != 50) state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(r);
    }
}

// Reads until a line starting with the tag; literals are not parsed, only counted
// past, which is enough for a server we know.
bool read_until(QSslSocket& s, QByteArray& buffer, const QByteArray& tag) {
    for (;;) {
        const qsizetype at = buffer.lastIndexOf("\r\n" + tag + " ");
        if (at >= 0 && buffer.indexOf("\r\n", at + 2) >= 0) {
            buffer.clear();
            return true;
        }
        if (!s.waitForReadyRead(30000)) return false;
        buffer += s.readAll();
    }
}

void BM_MinimalExchange(benchmark::State& state) {
    if (!have_peer(state)) return;
    const auto c = big_account();
    QByteArray set;
    for (int uid = 500; uid > 450; --uid)
        set += (set.isEmpty() ? "" : ",") + QByteArray::number(uid);
    for (auto _ : state) {
        QSslSocket s;
        s.setSslConfiguration(tls());
        s.connectToHostEncrypted(c.imap_host, c.imap_port);
        if (!s.waitForEncrypted(30000)) state.SkipWithError("TLS failed");
        QByteArray buffer;
        s.write("a LOGIN big " + c.password.toUtf8() +
                "\r\nb SELECT INBOX\r\nc UID SEARCH ALL\r\n");
        read_until(s, buffer, "c");
        s.write("d UID FETCH " + set + " (UID FLAGS INTERNALDATE BODY.PEEK[])\r\n");
        read_until(s, buffer, "d");
        s.write("e LOGOUT\r\n");
        read_until(s, buffer, "e");
    }
}

BENCHMARK(BM_FetchFolder)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_MinimalExchange)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
