// Applying an engine's answers to a folder fetch in the window: the cache's
// answer and the server's, each listing the whole folder (complete), as a start
// over a cached folder of up to 100,000 messages brings them. Timed from the
// update that drains the answers to the last one that applies them (the
// engine's own work is outside the measurement); the second benchmark adds
// the first frame drawn over the rows. The figures should grow in step with
// the folder's size: a per-message cost that grows with the folder (a search
// of the collection per insert) shows as a complexity above O(N).
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"

namespace {

constexpr const char* kAccount = "bench@example.com";

mail::MailMessage numbered(std::size_t n) {
    mail::MailMessage m;
    m.message_id = QString("<cached%1@example.com>").arg(n);
    m.account = kAccount;
    m.id = mail::account_message_id(kAccount, m.message_id);
    m.from = mail::MailAddress::make(QString("Sender %1").arg(n % 97), "sender@example.com");
    m.subject = QString("Weekly report number %1 with a longer subject line").arg(n);
    m.body_loaded = false;  // headers only, as the cache answers first
    if (n % 5 == 1) m.thread_ref = QString("<cached%1@example.com>").arg(n - 1);
    m.date = std::int64_t(28000000 + n);
    m.read = n % 3 != 0;
    m.mailbox = "INBOX";
    m.uid = quint32(n + 1);
    m.uid_validity = 7;
    return m;
}

// Answers the fetch with the cache's answer and the server's, both complete.
class CachedFolder : public mail::MailBackend {
  public:
    struct Shared {
        std::vector<mail::MailMessage> messages;
        std::atomic<bool> answered{false};
    };
    explicit CachedFolder(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void handle(mail::EngineCommand command, const mail::EventSender& events) override {
        if (command.kind() != mail::CommandKind::FetchFolder) return;
        for (bool from_cache : {true, false}) {
            mail::EngineEvent::FolderFetched fetched;
            fetched.request = command.request;
            fetched.account = kAccount;
            fetched.messages = shared_->messages;
            fetched.from_cache = from_cache;
            fetched.complete = true;
            fetched.synced_at = 28000000;
            events.send({std::move(fetched)});
        }
        shared_->answered = true;
    }

  private:
    std::shared_ptr<Shared> shared_;
};

struct Window {
    explicit Window(std::shared_ptr<CachedFolder::Shared> shared) {
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        mail::StoredConfig config;
        config.email = kAccount;
        config.imap_host = "imap.example.com";
        auto state = std::make_shared<mail::MailState>(
            std::vector<mail::AccountRecord>{mail::new_account_record("account-1", config)}, 0,
            host::ImageStore());
        app = std::make_unique<mail::MailApp>(
            state, mail::spawn_worker(std::make_unique<CachedFolder>(shared)),
            mail::StateLocation::in_directory(dir.path()));
        app->apply_layout(QRectF(0, 0, 1280, 800));
    }
    void update() {
        host::UpdateContext context{&doc, host::Clock::now(), {}};
        app->sync(context);
    }
    QTemporaryDir dir;
    host::crdt::Document doc;
    std::unique_ptr<mail::MailApp> app;
};

void apply_answers(benchmark::State& state, bool draw) {
    auto shared = std::make_shared<CachedFolder::Shared>();
    for (std::size_t n = 0; n < std::size_t(state.range(0)); ++n)
        shared->messages.push_back(numbered(n));
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        shared->answered = false;
        auto window = std::make_unique<Window>(shared);
        window->update();  // sends the first Connect and FetchFolder
        while (!shared->answered)
            QThread::msleep(1);
        state.ResumeTiming();
        for (int i = 0; i < 10000 && !window->app->pending_requests().empty(); ++i)
            window->update();
        if (draw) {
            QPainter painter(&image);
            host::PainterCanvas canvas(painter);
            window->app->apply_layout(QRectF(0, 0, 1280, 800));
            window->app->draw(canvas, host::Theme::dark());
        }
        state.PauseTiming();
        if (window->app->state().mailbox.messages.size() != shared->messages.size())
            state.SkipWithError("the answers were not applied");
        window.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void BM_ApplyCachedFolder(benchmark::State& state) {
    apply_answers(state, false);
}
BENCHMARK(BM_ApplyCachedFolder)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity();

void BM_ApplyCachedFolderAndDrawRows(benchmark::State& state) {
    apply_answers(state, true);
}
BENCHMARK(BM_ApplyCachedFolderAndDrawRows)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The collection's share alone: a whole folder inserted, then inserted again
// (every id known, as the server's answer after the cache's).
void BM_CollectionTakesAFolderTwice(benchmark::State& state) {
    std::vector<mail::MailMessage> messages;
    for (std::size_t n = 0; n < std::size_t(state.range(0)); ++n)
        messages.push_back(numbered(n));
    for (auto _ : state) {
        mail::MessageCollection box;
        for (int pass = 0; pass < 2; ++pass)
            for (const mail::MailMessage& m : messages)
                box.insert(m);
        benchmark::DoNotOptimize(box.messages.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CollectionTakesAFolderTwice)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
