// push_probe PORT USER CA_FILE ROUNDS SCRIPT: how long a message another client
// files in INBOX takes to show as a row of an untouched window. The window runs
// over the live engine and is updated only when it is woken, as its event loop
// does with no input. Each round appends one message through SCRIPT
// (tests/app/imap_peer.py), which prints when the server confirmed the APPEND,
// and prints the milliseconds from that moment until the row is listed.
#include <QDateTime>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/mail_app.h"
#include "engine/live/live_backend.h"
#include "host/core/document/crdt.h"
#include "host/core/net.h"
#include "woken_loop.h"

using namespace mail;

namespace {

class Window {
  public:
    Window(StoredConfig config, const QString& ca, const QString& dir) {
        LiveBackendOptions options;
        auto trusted = host::net::load_tls_settings({ca});
        if (trusted.ok()) options.tls = trusted.value();
        options.credentials = default_credential_environment();
        options.credentials.tls = options.tls;
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", config)}, 0,
            host::ImageStore());
        app_ =
            std::make_unique<MailApp>(state, spawn_worker(std::make_unique<LiveBackend>(options)),
                                      StateLocation::in_directory(dir));
        app_->apply_layout(QRectF(0, 0, 1280, 800));
    }
    MailApp& app() { return *app_; }

    // Sleeps until the engine or a timer wakes the window, then updates it.
    bool idle_until(const std::function<bool()>& done, std::chrono::seconds limit) {
        return loop_.idle_until(*app_, doc_, done, limit);
    }

    bool lists(const QString& subject) {
        for (const VisibleEntry& entry : app_->state().visible_messages())
            if (const MailMessage* m = app_->state().mailbox.find(entry.representative);
                m && m->subject == subject)
                return true;
        return false;
    }

  private:
    mail::testing::WokenLoop loop_;
    host::crdt::Document doc_;
    std::unique_ptr<MailApp> app_;
};

// Runs the command and returns its first line of output.
std::string first_line(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        if (fgets(buffer, sizeof buffer, pipe)) out = buffer;
        pclose(pipe);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication qt(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: push_probe PORT USER CA_FILE ROUNDS SCRIPT\n");
        return 2;
    }
    const QString port = argv[1], user = argv[2], ca = argv[3];
    const int rounds = QString(argv[4]).toInt();
    const std::string script = argv[5];
    if (rounds < 1) {
        std::fprintf(stderr, "push_probe: ROUNDS must be a whole number above 0\n");
        return 2;
    }
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    StoredConfig config;
    config.email = user + "@example.org";
    config.username = user;
    config.imap_host = "localhost";
    config.imap_port = port.toUShort();
    config.password = qEnvironmentVariable("MAIL_TEST_IMAP_PASSWORD");
    Window window(config, ca, dir.path());
    if (!window.idle_until([&] { return window.app().pending_requests().empty(); },
                           std::chrono::seconds(120))) {
        std::fprintf(stderr, "the first fetch did not end\n");
        return 1;
    }
    // Time for the new-mail watch to sign in and idle.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<double> delays;
    for (int round = 1; round <= rounds; ++round) {
        const QString subject = QString("Pushed %1").arg(round);
        std::string confirmed;
        std::thread other([&] {
            confirmed = first_line("/usr/bin/python3 " + script + " " + port.toStdString() + " " +
                                   user.toStdString() + " append INBOX '" + subject.toStdString() +
                                   "' '<pushed-" + std::to_string(round) + "@example.org>'");
        });
        const bool shown =
            window.idle_until([&] { return window.lists(subject); }, std::chrono::seconds(60));
        const double seen = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        other.join();
        if (!shown || confirmed.empty()) {
            std::fprintf(stderr, "round %d: the row never appeared\n", round);
            return 1;
        }
        delays.push_back((seen - std::stod(confirmed)) * 1000);
        std::printf("round %d: APPEND confirmed to row listed %.0f ms\n", round, delays.back());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::sort(delays.begin(), delays.end());
    std::printf("median %.0f ms, worst %.0f ms over %d rounds (target: 2000 ms)\n",
                delays[delays.size() / 2], delays.back(), rounds);
    return 0;
}
