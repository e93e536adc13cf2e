// live_resync_probe PORT USER CA_FILE [ROUNDS]: an unchanged resync of INBOX as
// the window makes it, through the live backend and its kept connection, after
// the window's Connect (which lists the folders with their counts) and a first
// FetchFolder that fills the cache. Prints the median and the fastest of ROUNDS
// (9 by default) of each:
//   fetchfolder  the whole FetchFolder: the cache's answer, the resync and the
//                cache's answer again, every message made into the window's
//   resync       the folder's synchronisation alone, on the kept connection
//   after Sent   the same once the window fetched Sent on that connection
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cache/mail_cache.h"
#include "engine/channel.h"
#include "engine/live/live_backend.h"
#include "engine/sync/account_sync.h"
#include "host/core/net.h"

using namespace mail;

namespace {

// The command's failure, if it failed; empty when it did not.
QString handled(LiveBackend& backend, EngineCommand command) {
    auto [events, received] = make_channel<EngineEvent>();
    backend.handle(std::move(command), events);
    QString failed;
    while (auto e = received.try_receive()) {
        if (const auto* f = e->get<EngineEvent::Failed>()) failed = f->message;
    }
    return failed;
}

void print(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-12s median %8.1f ms  fastest %8.1f ms  (%zu rounds)\n", name, ms[ms.size() / 2],
                ms.front(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: live_resync_probe PORT USER CA_FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 4 ? std::max(1, atoi(argv[4])) : 9;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    LiveBackendOptions options = default_live_options();
    auto tls = host::net::load_tls_settings({QString::fromLocal8Bit(argv[3])});
    if (!tls) {
        std::fprintf(stderr, "the CA file could not be read\n");
        return 1;
    }
    options.tls = tls.value();
    options.watch_new_mail = false;  // a connection of its own, not the one timed
    LiveBackend backend(options);
    StoredConfig settings;
    settings.username = QString::fromLocal8Bit(argv[2]);
    settings.email = settings.username + "@example.org";
    settings.imap_host = "localhost";
    settings.imap_port = quint16(atoi(argv[1]));
    settings.password = "secret";
    const Credentials credentials = PasswordCredentials{settings.username, settings.password};

    for (const auto& [name, command] :
         {std::pair{"connect", connect_command(settings)},
          std::pair{"first fetch", fetch_command(settings, FolderRole::Inbox)}}) {
        if (const QString failed = handled(backend, command); !failed.isEmpty()) {
            std::fprintf(stderr, "%s failed: %s\n", name, qPrintable(failed));
            return 1;
        }
    }
    std::vector<double> whole, alone, after_sent;
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
        clock.start();
        if (const QString failed = handled(backend, fetch_command(settings, FolderRole::Inbox));
            !failed.isEmpty()) {
            std::fprintf(stderr, "fetch failed: %s\n", qPrintable(failed));
            return 1;
        }
        whole.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    AccountSession& session = backend.session_of(settings);
    const auto resync = [&](std::vector<double>& into) {
        auto client = session.client(settings, credentials);
        auto cache = session.cache();
        if (!client || !cache) return false;
        for (int i = 0; i < rounds; ++i) {
            clock.start();
            if (!sync::sync_folder(*client.value(), *cache.value(), "INBOX", options.sync))
                return false;
            into.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        return true;
    };
    if (!resync(alone)) return 1;
    if (!handled(backend, fetch_command(settings, FolderRole::Sent)).isEmpty()) return 1;
    if (!resync(after_sent)) return 1;
    print("fetchfolder", whole);
    print("resync", alone);
    print("after Sent", after_sent);
    std::printf("sign-ins     %d\n", session.sign_ins());
    return 0;
}
