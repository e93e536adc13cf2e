// The desktop pickers against a FileChooser portal played by the test on a bus
// of its own: the calls they make, every Response they can get, a portal that
// leaves mid-dialog, and Qt's dialog when no portal answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>

#include "app/desktop/file_picker.h"
#include "app/desktop/save_picker.h"

using namespace mail;

namespace {

// The fake takes this name, gives it up to play a portal that leaves, and the last test asks
// whether the bus could start a real owner for it.
constexpr const char* kService = "org.freedesktop.portal.Desktop";

// The request object a dialog is shown under; closing it dismisses the dialog.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
  public:
    // A count instead of a flag, so a dialog closed twice would show up in the test.
    int closed = 0;
  public Q_SLOTS:
    void Close() { ++closed; }
};

// Answers SaveFile as a portal would: the request object's path comes back at
// once, the outcome later as that object's Response signal.
class FakeFileChooser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
  public:
    // A copied QDBusConnection refers to the same connection, so objects and signals from here
    // belong to the peer that owns the portal name.
    explicit FakeFileChooser(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Respond sends the Response signal, Leave drops the service name without one, and Nothing
    // leaves the dialog open. The value is read after the method has returned, together with code
    // and uris.
    enum class Then { Respond, Leave, Nothing };
    Then then = Then::Respond;
    uint code = 0;
    QStringList uris;
    QString title;
    QVariantMap options;
    int calls = 0;
    QString method;
    FakeRequest request;

  public Q_SLOTS:
    // QtDBus fills in the trailing QDBusMessage itself; it is not part of the D-Bus signature. It
    // is needed for the caller's bus name, from which the request path is built.
    QDBusObjectPath OpenFile(const QString& parent, const QString& window_title,
                             const QVariantMap& call_options, const QDBusMessage& message) {
        method = "OpenFile";
        return answer(parent, window_title, call_options, message);
    }
    QDBusObjectPath SaveFile(const QString& parent, const QString& window_title,
                             const QVariantMap& call_options, const QDBusMessage& message) {
        method = "SaveFile";
        return answer(parent, window_title, call_options, message);
    }

  private:
    QDBusObjectPath answer(const QString&, const QString& window_title,
                           const QVariantMap& call_options, const QDBusMessage& message) {
        ++calls;
        title = window_title;
        options = call_options;
        // A sender of ":1.42" becomes "1_42", since neither the colon nor the dot may stand in an
        // object path. With the caller's token this gives a path the caller can work out
        // beforehand.
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                             call_options.value("handle_token").toString();
        // Exported before the reply goes out, so a Close sent as soon as the caller knows the path
        // finds its object. The one request object serves each call, under that call's path.
        bus_.registerObject(path, &request, QDBusConnection::ExportAllSlots);
        // Zero delay still means after this slot has returned to the event loop, so the path is
        // returned before the outcome is sent. Having this object as context cancels the timer if
        // the chooser is destroyed first.
        QTimer::singleShot(0, this, [this, path] {
            if (then == Then::Leave) {
                bus_.unregisterService(kService);
            } else if (then == Then::Respond) {
                QDBusMessage response =
                    QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
                // The arguments have to be a uint and a map of variants, with the chosen files
                // under "uris". That list may be empty, whatever the code says.
                response << code << QVariantMap{{"uris", uris}};
                bus_.send(response);
            }
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection bus_;
};

class SavePickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus; run under dbus-run-session";
    }
    void TearDown() override {
        // Empty in tests without a portal and in skipped ones. The name has to be free again, or
        // the next test's registerService would fail.
        if (portal_bus) {
            portal_bus->unregisterService(kService);
            QDBusConnection::disconnectFromBus("fake-portal");
        }
    }
    // A second connection, so the portal is a peer on the bus, not a shortcut.
    FakeFileChooser& start_portal() {
        portal_bus.emplace(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal"));
        portal = std::make_unique<FakeFileChooser>(*portal_bus);
        // EXPECT is used because ASSERT needs a function returning void, and this one returns the
        // chooser.
        EXPECT_TRUE(portal_bus->registerObject("/org/freedesktop/portal/desktop", portal.get(),
                                               QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(portal_bus->registerService(kService));
        return *portal;
    }
    // Runs the event loop until the picker answers or the time is up.
    std::optional<SavePickResult> pick(SavePicker& picker,
                                       const std::function<void()>& meanwhile = {}) {
        // Filled by the picker's callback while events run below. It is still empty after five
        // seconds without an answer, which callers check before they read it.
        std::optional<SavePickResult> result;
        picker.save({"Save attachment", "Save", "report.pdf"},
                    [&](SavePickResult r) { result = std::move(r); });
        QElapsedTimer timer;
        timer.start();
        while (!result && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Called after each slice of events until an answer arrives, so it must cope with
            // running many times, both before a dialog is up and after it has closed.
            if (meanwhile) meanwhile();
        }
        return result;
    }

    std::optional<QDBusConnection> portal_bus;
    std::unique_ptr<FakeFileChooser> portal;
};

}  // namespace

TEST_F(SavePickerTest, ThePortalIsAskedWithTheTitleLabelAndSuggestedName) {
    FakeFileChooser& chooser = start_portal();
    // Percent encoding has to be undone on the way to a path: "report%20final.pdf" is expected
    // back as "report final.pdf". The response code keeps its default 0, meaning a file was
    // chosen.
    chooser.uris = {"file:///home/me/Downloads/report%20final.pdf"};
    auto picker = make_desktop_save_picker();
    const auto result = pick(*picker);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, SavePickResult::Kind::Chosen);
    EXPECT_EQ(result->path, "/home/me/Downloads/report final.pdf");
    EXPECT_EQ(chooser.method, "SaveFile");
    EXPECT_EQ(chooser.title, "Save attachment");
    EXPECT_EQ(chooser.options.value("accept_label").toString(), "Save");
    EXPECT_EQ(chooser.options.value("current_name").toString(), "report.pdf");
    // The token is the last element of the request path; an empty one would leave a path ending in
    // a slash, which D-Bus does not allow.
    EXPECT_FALSE(chooser.options.value("handle_token").toString().isEmpty());
}

TEST_F(SavePickerTest, TheAttachPickerAsksTheSamePortalToOpenAFile) {
    FakeFileChooser& chooser = start_portal();
    chooser.uris = {"file:///home/me/notes.txt"};
    auto picker = make_desktop_file_picker();
    std::optional<PickResult> result;
    // The open picker has its own request and result types, so pick() cannot be used and its
    // bounded wait is repeated here.
    picker->open({"Attach file", "Attach"}, [&](PickResult r) { result = std::move(r); });
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, PickResult::Kind::Opened);
    EXPECT_EQ(result->path, "/home/me/notes.txt");
    EXPECT_EQ(chooser.method, "OpenFile");
    EXPECT_EQ(chooser.options.value("accept_label").toString(), "Attach");
}

TEST_F(SavePickerTest, EveryPortalResponseBecomesOneResult) {
    struct Case {
        uint code;
        QStringList uris;
        SavePickResult::Kind kind;
        QString error;
    };
    // Code 1 is the user's cancel and 2 any other end. Code 0 promises a file, so a remote address
    // and an empty list both become Failed with the same text.
    const Case cases[] = {
        {1, {}, SavePickResult::Kind::Cancelled, {}},
        {2, {}, SavePickResult::Kind::Stopped, {}},
        {0,
         {"sftp://host/report.pdf"},
         SavePickResult::Kind::Failed,
         "the portal returned no local file"},
        {0, {}, SavePickResult::Kind::Failed, "the portal returned no local file"},
    };
    FakeFileChooser& chooser = start_portal();
    // One picker serves all the cases, so each ending, a failure included, must leave it ready to
    // be used again.
    auto picker = make_desktop_save_picker();
    for (const Case& c : cases) {
        chooser.code = c.code;
        chooser.uris = c.uris;
        const auto result = pick(*picker);
        ASSERT_TRUE(result) << c.code;
        EXPECT_EQ(result->kind, c.kind) << c.code;
        EXPECT_EQ(result->error, c.error) << c.code;
    }
}

TEST_F(SavePickerTest, APortalThatLeavesMidDialogStopsThePicker) {
    // Here the service name loses its owner and no Response ever follows, so the picker has to
    // notice the departure itself. Otherwise pick() would time out empty.
    start_portal().then = FakeFileChooser::Then::Leave;
    auto picker = make_desktop_save_picker();
    const auto result = pick(*picker);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, SavePickResult::Kind::Stopped);
}

TEST_F(SavePickerTest, StoppingThePickerClosesThePortalDialogAndDropsItsAnswer) {
    FakeFileChooser& chooser = start_portal();
    chooser.then = FakeFileChooser::Then::Nothing;
    auto picker = make_desktop_save_picker();
    bool answered = false;
    picker->save({"Save attachment", "Save", "a.pdf"}, [&](SavePickResult) { answered = true; });
    QElapsedTimer timer;
    timer.start();
    // The portal must have received the call before stop(), or there would be no open dialog to
    // close. The same timer bounds both loops, five seconds together.
    while (chooser.calls == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(chooser.calls, 1);
    picker->stop();
    while (chooser.request.closed == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(chooser.request.closed, 1);
    // Stopping is the caller's own decision, so the callback given to save() is not run for it.
    EXPECT_FALSE(answered);
}

TEST_F(SavePickerTest, WithoutAPortalQtsSaveDialogOpensWithTheSuggestedName) {
    // A name without an owner may still be activatable: calling it would make the bus start the
    // real portal, and Qt's dialog would never be reached.
    if (QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            kService))
        GTEST_SKIP() << "a real portal would be started on this bus";
    auto picker = make_desktop_save_picker();
    QString offered;
    const auto result = pick(*picker, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            // The dialog may not be shown yet in an early slice, and a rejected one is hidden
            // again, so only a visible dialog is checked and closed.
            if (!dialog || !dialog->isVisible()) continue;
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog->windowTitle(), "Save attachment");
            // Read before reject() ends the dialog. value(0) gives an empty string when nothing is
            // selected, which fails the check at the end instead of reading past the list.
            offered = dialog->selectedFiles().value(0);
            dialog->reject();
        }
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, SavePickResult::Kind::Cancelled);
    // Only the end is compared, because the starting directory depends on the machine.
    EXPECT_TRUE(offered.endsWith("/report.pdf")) << offered.toStdString();
}

#include "save_picker_test.moc"
