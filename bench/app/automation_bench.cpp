// Building the action resource tree, and one automation invoke round trip over
// the session bus, on a mailbox of 10,000 messages. Goals: tree under 5 ms,
// round trip under 2 ms.
//
// Needs a session bus of its own: dbus-run-session -- build/app_automation_bench
// The window's side runs on the main thread's event loop, as in Mail; the
// benchmarks run on a second thread and call it over the bus.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaObject>
#include <cstdio>
#include <thread>

#include "actions/resources.h"
#include "app/desktop/dbus_automation.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"

namespace {

constexpr int kMessages = 10000;

std::vector<mail::MailMessage> mailbox_messages() {
    std::vector<mail::MailMessage> out;
    for (int i = 0; i < kMessages; ++i) {
        mail::MailMessage m;
        m.message_id = QString("<bench%1@example.com>").arg(i);
        if (i % 3 == 1) m.thread_ref = QString("<bench%1@example.com>").arg(i - 1);
        m.id = mail::stable_message_id(m.message_id);
        m.from = mail::MailAddress::make("Sender", "sender@example.com");
        m.subject = QString("Re: subject %1").arg(i / 3);
        m.date = 1000 + i;
        m.read = i % 2 == 0;
        m.folder = i % 10 == 0 ? mail::FolderRole::Archive : mail::FolderRole::Inbox;
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<mail::AccountRecord> accounts() {
    mail::StoredConfig config;
    config.email = "me@example.com";
    return {mail::new_account_record("account-1", config)};
}

QString g_target;  // a message of the mailbox, as its resource id

void BM_ResourceTree10k(benchmark::State& state) {
    const auto records = accounts();
    mail::MessageCollection mailbox;
    for (auto& m : mailbox_messages())
        mailbox.insert(std::move(m));
    const mail::MailboxSnapshot snapshot{records, 0,     mailbox, mail::FolderRole::Inbox,
                                         {},      false, true,    std::nullopt};
    for (auto _ : state) {
        auto tree = mail::build_resource_tree(snapshot);
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_ResourceTree10k)->Unit(benchmark::kMillisecond);

void BM_DbusInvokeRoundTrip10k(benchmark::State& state) {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "bench");
    QDBusMessage call = QDBusMessage::createMethodCall(mail::kBusName, mail::kAutomationPath,
                                                       mail::kAutomationInterface, "Invoke");
    call.setArguments({g_target, QString("read"), QString("{}")});
    for (auto _ : state) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError(reply.errorMessage().toStdString().c_str());
            break;
        }
    }
    QDBusConnection::disconnectFromBus("bench");
}
BENCHMARK(BM_DbusInvokeRoundTrip10k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    auto state = std::make_shared<mail::MailState>(accounts(), 0, host::ImageStore());
    for (auto& m : mailbox_messages())
        state->mailbox.insert(std::move(m));
    g_target = "mail.message:" + mail::message_key(state->mailbox.messages[5].id);
    mail::MailApp app(state, std::nullopt, mail::StateLocation::nowhere());
    host::crdt::Document doc;
    host::UpdateContext context{&doc, host::Clock::now(), {}};
    app.sync(context);
    // The flood limit would cut the measurement short; latency is what is measured.
    mail::DbusAutomation automation(app, QDBusConnection::sessionBus(), 1 << 30);
    if (auto status = automation.register_on_bus(); !status) {
        std::fprintf(stderr, "no session bus for the round trip: %s\n",
                     status.error().toLocal8Bit().constData());
        return 1;
    }
    std::thread runner([&] {
        benchmark::RunSpecifiedBenchmarks();
        QMetaObject::invokeMethod(
            &application, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    const int status = application.exec();
    runner.join();
    benchmark::Shutdown();
    return status;
}
