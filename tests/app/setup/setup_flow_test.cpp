// The account setup sheet inside the window, with verification, discovery,
// the built-in provider table and sign-in clients scripted: what the form
// fills in, what it keeps, what it saves and when.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "accounts/discovery.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"

using namespace mail;
using Kind = host::SemanticActionKind;

namespace {

// Records every command; the worker finishes each one.
class RecordingBackend : public MailBackend {
  public:
    // Held through a shared pointer, so a test can still read the log after the backend itself has
    // moved into the worker. The mutex guards `received`, which the worker appends to and the test
    // reads.
    struct Shared {
        std::mutex mutex;
        std::vector<EngineCommand> received;
    };
    explicit RecordingBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // Sends no event back and keeps the commands in the order they arrive. Tests rely on that
    // order when they look at the last two commands, or at the first one after a remembered count.
    void handle(EngineCommand command, const EventSender&) override {
        std::lock_guard lock(shared_->mutex);
        shared_->received.push_back(std::move(command));
    }

  private:
    std::shared_ptr<Shared> shared_;
};

// What the probes answer. Both block while the gate is shut, until it opens
// or the window cancels them.
struct Script {
    // Shared by the test and the probes it has started; `opened` waits on it too.
    std::mutex mutex;
    std::condition_variable opened;
    // Open at first, so probes answer without waiting. A test shuts the gate to keep a probe in
    // flight while it changes the form, saves or closes the sheet.
    bool gate_open = true;
    // A save passes verification unless the test replaces this answer first.
    VerifyOutcome verify_answer{VerifyOutcome::Kind::Verified, {}, {}};
    bool verify_throws = false;
    std::vector<StoredConfig> verified;
    std::vector<QString> looked_up;
    std::vector<QString> forgotten;  // secrets removed from the vault
    // Counted in wait(), once for each probe that leaves it with its cancel flag set.
    int cancelled = 0;
    std::map<QString, DiscoveredSettings> discovered;  // by address
    std::map<QString, DiscoveredSettings> known;       // by domain
    bool real_provider_table = false;                  // the built-in table in place of `known`
    bool google_client = false;

    // Holds only probes that reach wait() afterwards, so shut the gate before the action that
    // starts the probe. It must also come after any settle() for earlier work, which cannot finish
    // behind a shut gate.
    void shut() {
        std::lock_guard lock(mutex);
        gate_open = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex);
            gate_open = true;
        }
        // Notified once the lock is released, so a woken probe can take the mutex straight away.
        opened.notify_all();
    }
    void wait(const std::atomic<bool>& cancel) {
        std::unique_lock lock(mutex);
        // The window only sets the flag and knows nothing of `opened`, so a cancelled probe gets
        // no wake-up. The 5 ms timeout makes it look at the flag again; without it the probe would
        // sleep until open().
        while (!gate_open && !cancel.load())
            opened.wait_for(lock, std::chrono::milliseconds(5));
        // Tested after the loop whatever ended it, so a probe that was cancelled and then let
        // through by open() still counts as cancelled.
        if (cancel.load()) ++cancelled;
    }
    // How many probes saw their cancel flag. A cancelled thread may not have
    // run yet when the window is done with it, so this waits a while for one.
    int cancellations() {
        // Tries for about five seconds (1000 waits of 5 ms), dropping the lock between tries so
        // that wait() can add to the count. It returns the first count above zero, which can be
        // lower than the final one when several probes are cancelled.
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (cancelled > 0) return cancelled;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

// Every probe holds the script by shared pointer. A test may therefore put a new Script in
// `script_` for its next case while a thread from the last one is still finishing with the old
// one.
SetupProbes scripted(std::shared_ptr<Script> script) {
    SetupProbes probes;
    // The config is logged before the wait, so a verification that is held or cancelled still
    // shows up as started. The lock is dropped before wait(), which takes the same mutex itself.
    probes.verify = [script](const StoredConfig& config, const std::atomic<bool>& cancel) {
        {
            std::lock_guard lock(script->mutex);
            script->verified.push_back(config);
        }
        script->wait(cancel);
        // Leaves the probe with no answer at all, which the window has to report differently from
        // a refusal by the server.
        if (script->verify_throws) throw std::runtime_error("probe broke");
        std::lock_guard lock(script->mutex);
        return script->verify_answer;
    };
    // Works like `verify`: log, wait, then answer. The address must match a key of `discovered`
    // exactly, case included; any other address gets no result, and the form then falls back to
    // guessing server names from the domain.
    probes.discover = [script](const QString& address, const std::atomic<bool>& cancel) {
        {
            std::lock_guard lock(script->mutex);
            script->looked_up.push_back(address);
        }
        script->wait(cancel);
        std::lock_guard lock(script->mutex);
        auto it = script->discovered.find(address);
        return it == script->discovered.end() ? std::nullopt : std::optional(it->second);
    };
    // Answers at once, without the gate, so built-in settings can be checked with no settle(). The
    // domain is lower-cased before the search, so keys put in `known` must be lower case. With
    // `real_provider_table` set, `known` is ignored.
    probes.known = [script](const QString& domain) -> std::optional<DiscoveredSettings> {
        if (script->real_provider_table) return known_provider_settings(domain);
        auto it = script->known.find(domain.toLower());
        return it == script->known.end() ? std::nullopt : std::optional(it->second);
    };
    // Only Google can be given a client here, and only when the test asks. Any other provider is
    // treated as having none.
    probes.oauth_client = [script](OAuthProvider provider) -> std::optional<QString> {
        if (provider == OAuthProvider::Google && script->google_client) return QString("client");
        return std::nullopt;
    };
    // Notes the key and reports success, so tests that remove an account can check which secret
    // would go without a keyring.
    probes.forget_secret = [script](const QString& key) {
        std::lock_guard lock(script->mutex);
        script->forgotten.push_back(key);
        return host::ok_status();
    };
    return probes;
}

// TLS is on for both servers whatever the ports, so a test can pair 143 or 587 with it just to
// tell a discovered port from the form's defaults of 993 and 465.
DiscoveredSettings servers(const QString& imap, quint16 imap_port, const QString& smtp,
                           quint16 smtp_port, bool oauth = false) {
    DiscoveredSettings found;
    found.imap_host = imap;
    found.imap_port = imap_port;
    found.imap_tls = true;
    found.smtp_host = smtp;
    found.smtp_port = smtp_port;
    found.smtp_tls = true;
    found.oauth_supported = oauth;
    return found;
}

// The ports and TLS settings stay at StoredConfig's own defaults. The email is also the user name,
// and it is the key the removal tests expect to see forgotten.
AccountRecord oauth_account(const QString& id, const QString& email) {
    StoredConfig config;
    config.email = email;
    config.username = email;
    config.imap_host = "imap.example.org";
    config.smtp_host = "smtp.example.org";
    config.auth = AuthKind::OAuth;
    return new_account_record(id, config);
}

class SetupFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Points the XDG configuration directory into the test's own temporary one before any
        // window is made, so code that looks there doesn't find the settings of whoever runs the
        // tests.
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    }

    // Takes `script_` and `engine_` as they are at this moment, so a test that replaces either
    // must do so before calling. The layout and the first update are done here, so the window has
    // a size and has synced once before the test touches it.
    std::unique_ptr<MailApp> make_app(std::vector<AccountRecord> accounts = {},
                                      bool with_worker = false, QSizeF size = {1100, 780}) {
        auto state = std::make_shared<MailState>(std::move(accounts), 0, host::ImageStore());
        // Left empty unless asked for. Commands reach `engine_` only from a window made with a
        // worker.
        std::optional<EngineHandle> worker;
        if (with_worker) worker.emplace(spawn_worker(std::make_unique<RecordingBackend>(engine_)));
        auto app = std::make_unique<MailApp>(state, std::move(worker),
                                             StateLocation::in_directory(dir_.path()));
        app->set_setup_probes(scripted(script_));
        app->apply_layout(QRectF(QPointF(0, 0), size));
        update(*app);
        return app;
    }

    // Gives back whether the window accepted the action. The origin matters: Window stands for the
    // person at the sheet, Outside for another program, which is not allowed to do as much.
    bool act(MailApp& app, const QString& control, Kind kind = Kind::Activate,
             const QString& value = {}, Origin origin = Origin::Window) {
        return app.perform_semantic_action(doc_, "mail.setup:" + control, {kind, value}, origin);
    }
    bool act_from_outside(MailApp& app, const QString& control) {
        return act(app, control, Kind::Activate, {}, Origin::Outside);
    }
    // Replaces the whole text in one step. For the address (field 1) this also starts the lookup
    // or fills in built-in settings, which single typed characters don't do.
    bool type_field(MailApp& app, std::size_t n, const QString& text) {
        return act(app, QString("field:%1").arg(n), Kind::SetValue, text);
    }
    // One turn of the window's sync. The wait loops call it again and again so that finished
    // background work reaches the form.
    void update(MailApp& app) {
        host::UpdateContext context{&doc_, host::Clock::now(), {}};
        app.sync(context);
    }
    // Updates until no verification or discovery runs (bounded).
    void settle(MailApp& app) {
        // Gives up after about four seconds (2000 turns of 2 ms). If nothing is running it returns
        // without an update, so a test that needs fresh geometry calls update() itself.
        for (int i = 0; i < 2000 && app.setup_busy(); ++i) {
            QThread::msleep(2);
            update(app);
        }
        // A fatal assertion inside a helper leaves only the helper: the test is marked as failed
        // but carries on with its next line.
        ASSERT_FALSE(app.setup_busy()) << "a setup task never finished";
    }
    void key(MailApp& app, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        app.handle_event(host::KeyEvent{true, code, {}, modifiers});
    }
    void press(MailApp& app, QPointF point) {
        host::PointerEvent down;
        down.kind = host::PointerEvent::Kind::Down;
        down.position = point;
        down.button = Qt::LeftButton;
        app.handle_event(down);
        host::PointerEvent up = down;
        up.kind = host::PointerEvent::Kind::Up;
        app.handle_event(up);
    }
    // The inputs by number: 0 display name, 1 address, 2 user name, 3 password, 4 IMAP host, 5
    // IMAP port, 6 SMTP host, 7 SMTP port.
    QString field(MailApp& app, std::size_t n) { return app.setup_view().input(n).text(); }
    // A complete password form for a new account at an unlisted domain.
    void fill_valid(MailApp& app, const QString& email = "me@plain.test") {
        // The address comes first and its lookup is settled, so the later values replace whatever
        // it offered and no lookup is left running when the test saves. The gate must be open
        // here. Results are ignored: with OAuth chosen the password is refused and the rest is
        // still filled in.
        type_field(app, 1, email);
        settle(app);
        type_field(app, 0, "Me");
        type_field(app, 2, "me");
        type_field(app, 3, "pw");
        type_field(app, 4, "imap.plain.test");
        type_field(app, 6, "smtp.plain.test");
    }
    std::vector<CommandKind> commands() {
        // Copied under the lock, since the worker may still be appending.
        std::lock_guard lock(engine_->mutex);
        std::vector<CommandKind> kinds;
        for (const EngineCommand& c : engine_->received)
            kinds.push_back(c.kind());
        return kinds;
    }
    // Joins the files that lie directly in the state directory. Subdirectories, such as the
    // configuration one, are not read, so a text that is absent here is absent from the top level
    // only.
    QByteArray stored_file() {
        QByteArray all;
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) {
            QFile file(dir_.filePath(name));
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }

    // Every window made in one test uses this same directory, so what one case saves is still on
    // disk for the next. Tests that loop over cases therefore avoid storing an account.
    QTemporaryDir dir_;
    host::crdt::Document doc_;
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::shared_ptr<RecordingBackend::Shared> engine_ =
        std::make_shared<RecordingBackend::Shared>();
};

}  // namespace

TEST_F(SetupFlowTest, OpeningFillsTheFormFromTheAccountOrBlankDefaults) {
    auto app = make_app({oauth_account("account-a", "ann@example.org")});
    // A new account starts with the TLS ports, and the focus is on the address rather than on the
    // display name above it.
    app->open_setup(std::nullopt);
    ASSERT_TRUE(app->setup_open());
    EXPECT_EQ(field(*app, 5), "993");
    EXPECT_EQ(field(*app, 7), "465");
    EXPECT_TRUE(field(*app, 1).isEmpty());
    EXPECT_EQ(app->setup_view().auth(), AuthKind::Password);
    EXPECT_EQ(app->setup_view().focus(), std::optional<std::size_t>(1));
    EXPECT_FALSE(app->setup_view().editing());

    // Opened over the sheet that is already showing: the form has to be filled afresh from the
    // account, with nothing left of the blank one.
    app->open_setup(QString("account-a"));
    EXPECT_EQ(field(*app, 1), "ann@example.org");
    EXPECT_EQ(app->setup_view().auth(), AuthKind::OAuth);
    EXPECT_TRUE(app->setup_view().editing());

    // An id that names no account is a new account, never someone else's.
    app->open_setup(QString("account-gone"));
    EXPECT_TRUE(field(*app, 1).isEmpty());
    EXPECT_FALSE(app->setup_view().editing());
}

TEST_F(SetupFlowTest, AnAddressAtAnOAuthProviderChoosesOAuthSignIn) {
    const struct {
        const char* address;
        AuthKind auth;
    } cases[] = {{"ann@gmail.com", AuthKind::OAuth},
                 {"ann@Outlook.com", AuthKind::OAuth},
                 {"ann@plain.test", AuthKind::Password},
                 {"no-at-sign", AuthKind::Password}};
    // The scripted provider table and discovery are both empty here, so the choice of OAuth comes
    // from the address itself. The capital in "Outlook.com" checks that case is ignored, and text
    // with no at sign leaves the password default alone.
    for (const auto& c : cases) {
        auto app = make_app();
        app->open_setup(std::nullopt);
        ASSERT_TRUE(type_field(*app, 1, c.address));
        settle(*app);
        EXPECT_EQ(app->setup_view().auth(), c.auth) << c.address;
    }
}

// Without an OAuth client (the default installation) password sign-in is
// the only way in at these providers, so the person's choice of it must hold
// through every later key, focus change and save.
TEST_F(SetupFlowTest, PasswordSignInChosenAtAnOAuthProviderIsKept) {
    // No server name is typed in this test, so saving gets past the form's own checks only because
    // the address has filled in the hosts.
    script_->real_provider_table = true;
    // The servers' answer does not matter here, and nothing is to be stored.
    script_->verify_answer = {VerifyOutcome::Kind::Failed, {}, "not this time"};
    for (const char* address :
         {"ann@gmail.com", "ann@outlook.com", "ann@hotmail.com", "ann@live.com",
          "ann@office365.com", "ann@contoso.onmicrosoft.com"}) {
        SCOPED_TRACE(address);
        // All the addresses share one script, and the count of exactly one verification below is
        // per address.
        script_->verified.clear();
        auto app = make_app();
        app->open_setup(std::nullopt);
        ASSERT_TRUE(type_field(*app, 1, address));
        settle(*app);
        EXPECT_EQ(app->setup_view().auth(), AuthKind::OAuth);  // the provider's default
        ASSERT_TRUE(act(*app, "auth-password"));

        // A key in the address field, leaving it with Tab, and saving.
        ASSERT_TRUE(act(*app, "field:1", Kind::Focus));
        // End moves the caret and changes no text. Even so it passes through the address field,
        // where choosing the provider's default again would undo the person's choice.
        key(*app, Qt::Key_End);
        EXPECT_EQ(app->setup_view().auth(), AuthKind::Password);
        // Leaving the field is the moment an address is looked up, so this is the second chance
        // for the default to come back.
        key(*app, Qt::Key_Tab);
        EXPECT_EQ(app->setup_view().auth(), AuthKind::Password);
        ASSERT_TRUE(type_field(*app, 3, "app-password"));
        ASSERT_TRUE(act(*app, "save"));
        settle(*app);
        ASSERT_EQ(script_->verified.size(), 1u)
            << app->setup_view().status().value_or("").toStdString();
        EXPECT_EQ(script_->verified.front().auth, AuthKind::Password);
        EXPECT_EQ(script_->verified.front().password, "app-password");
    }
}

TEST_F(SetupFlowTest, TheOfferedUserNameFollowsTheAddressUntilThePersonTypesOne) {
    script_->real_provider_table = true;
    const QString address = "ann.lee@gmail.com";
    const struct {
        const char* name;
        QString typed_user;  // typed before the address; empty: none
        QString expected;
    } cases[] = {{"offered", {}, address}, {"typed by the person", "ann-login", "ann-login"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = make_app();
        app->open_setup(std::nullopt);
        if (!c.typed_user.isEmpty()) {
            ASSERT_TRUE(type_field(*app, 2, c.typed_user));
        }
        // Key by key, as a person types: every prefix passes through the field.
        for (qsizetype n = 1; n <= address.size(); ++n)
            ASSERT_TRUE(type_field(*app, 1, address.left(n)));
        settle(*app);
        EXPECT_EQ(app->setup_view().input(kUserNameInput).text(), c.expected);
    }
}

TEST_F(SetupFlowTest, ServerNamesMadeUpFromTheDomainAreCalledAGuess) {
    const struct {
        const char* name;
        bool found;
        const char* typed_imap;  // typed while the lookup runs
        std::optional<QString> status;
    } cases[] = {
        {"found", true, nullptr, std::nullopt},
        {"nothing found", false, nullptr,
         "Mail couldn’t find the servers for plain.test, so imap.plain.test and smtp.plain.test "
         "are a guess; check before saving."},
        {"nothing found, IMAP typed", false, "imap.mine.test",
         "Mail couldn’t find the servers for plain.test, so smtp.plain.test is a guess; check "
         "before saving."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case, so the servers entered for "found" can't answer the lookups
        // of the cases after it. It has to be in place before make_app() hands it to the probes.
        script_ = std::make_shared<Script>();
        if (c.found)
            script_->discovered["ann@plain.test"] =
                servers("mail.plain.test", 993, "mail.plain.test", 465);
        auto app = make_app();
        app->open_setup(std::nullopt);
        ASSERT_TRUE(type_field(*app, 1, "ann@plain.test"));
        // The window hasn't been updated since the address was typed, so this host is in the form
        // before settle() brings in the lookup's result. The guess must then leave it alone and
        // name only the SMTP host.
        if (c.typed_imap) type_field(*app, 4, c.typed_imap);
        settle(*app);
        EXPECT_EQ(app->setup_view().status(), c.status);
        // The SMTP host is guessed in both cases where nothing was found: a typed IMAP host holds
        // back the guess for IMAP only.
        EXPECT_EQ(field(*app, 6), c.found ? "mail.plain.test" : "smtp.plain.test");
    }
}

TEST_F(SetupFlowTest, AGuessThePersonReplacesIsNoLongerCalledOne) {
    auto app = make_app();
    app->open_setup(std::nullopt);
    ASSERT_TRUE(type_field(*app, 1, "ann@plain.test"));
    settle(*app);
    ASSERT_TRUE(app->setup_view().status());
    // Replacing one of the two guessed hosts must shorten the notice to the other, without waiting
    // for an update.
    ASSERT_TRUE(type_field(*app, 4, "mail.mine.test"));
    EXPECT_EQ(app->setup_view().status(),
              "Mail couldn’t find the servers for plain.test, so smtp.plain.test is a guess; check "
              "before saving.");
    ASSERT_TRUE(type_field(*app, 6, "smtp.plain.test"));  // kept as guessed: still a guess
    EXPECT_TRUE(app->setup_view().status());
    // The notice depends on whether the field still holds the guessed name, not on whether it was
    // typed in: the same text just before kept the notice, and this different one ends it.
    ASSERT_TRUE(type_field(*app, 6, "out.mine.test"));
    EXPECT_FALSE(app->setup_view().status()) << "the notice outlived the last guess";
}

TEST_F(SetupFlowTest, TheGuessNoticeComingNarrowingOrGoingNeverMovesTheFields) {
    // A window where the sheet fits with room to spare, and one where it is cut
    // to the window's height and its rows scroll.
    for (const QSizeF size : {QSizeF(1100, 780), QSizeF(900, 560)}) {
        SCOPED_TRACE(size.height());
        auto app = make_app({}, false, size);
        app->open_setup(std::nullopt);
        update(*app);
        // Returns copies of the rectangles. The view's geometry changes as it is laid out again,
        // so a kept reference would be compared with itself.
        auto fields = [&] {
            const auto& inputs = app->setup_view().geometry().inputs;
            return std::vector<QRectF>(inputs.begin(), inputs.end());
        };
        const auto before = fields();
        ASSERT_TRUE(type_field(*app, 1, "ann@plain.test"));
        settle(*app);
        ASSERT_TRUE(app->setup_view().status());  // both hosts are a guess
        // Each change is followed by an update before measuring, so the comparison sees the layout
        // that goes with the notice as it is now and not the one from before.
        update(*app);
        EXPECT_EQ(fields(), before) << "the notice's coming moved the fields";
        ASSERT_TRUE(type_field(*app, 4, "mail.mine.test"));  // narrows it
        ASSERT_TRUE(app->setup_view().status());
        update(*app);
        EXPECT_EQ(fields(), before) << "the notice's narrowing moved the fields";
        ASSERT_TRUE(type_field(*app, 6, "out.mine.test"));  // clears it
        ASSERT_FALSE(app->setup_view().status());
        update(*app);
        EXPECT_EQ(fields(), before) << "the notice's going moved the fields";
    }
}

TEST_F(SetupFlowTest, BuiltInSettingsFillOnlyWhatTheUserLeftBlank) {
    script_->known["known.test"] = servers("imap.known.test", 993, "smtp.known.test", 587);
    auto app = make_app();
    app->open_setup(std::nullopt);
    // Typed before the address, so the built-in settings arrive at a form that already has an IMAP
    // host. Only the blanks may be filled, including the name "ann", taken from the part before
    // the at sign.
    type_field(*app, 4, "my-imap.example");
    type_field(*app, 1, "ann@known.test");
    EXPECT_EQ(field(*app, 4), "my-imap.example");  // typed: kept
    EXPECT_EQ(field(*app, 6), "smtp.known.test");
    EXPECT_EQ(field(*app, 7), "587");
    EXPECT_EQ(field(*app, 2), "ann@known.test");
    EXPECT_EQ(field(*app, 0), "ann");
    // Built-in settings need no lookup.
    EXPECT_FALSE(app->setup_busy());
    EXPECT_TRUE(script_->looked_up.empty());
}

TEST_F(SetupFlowTest, ADiscoveryForAnAddressTheUserChangedIsNeverApplied) {
    script_->discovered["ann@first.test"] = servers("imap.first.test", 993, "smtp.first.test", 465);
    script_->discovered["ann@second.test"] =
        servers("imap.second.test", 143, "smtp.second.test", 587);
    // Shut before the first address is typed, so the second one arrives while the first lookup is
    // still waiting.
    script_->shut();
    auto app = make_app();
    app->open_setup(std::nullopt);
    type_field(*app, 1, "ann@first.test");
    ASSERT_TRUE(app->setup_busy());
    type_field(*app, 1, "ann@second.test");
    // Lets both lookups go at once, so the stale one can end in any order with the good one. Port
    // 143 further down can only come from the second address, as the first has 993 like the form's
    // default.
    script_->open();
    settle(*app);
    EXPECT_EQ(field(*app, 4), "imap.second.test");
    EXPECT_EQ(field(*app, 5), "143");
    EXPECT_EQ(field(*app, 6), "smtp.second.test");
    EXPECT_GE(script_->cancellations(), 1);  // the first lookup was told to stop
}

TEST_F(SetupFlowTest, ADiscoveryFillsAServerOnlyWhileTheUserLeftItAlone) {
    script_->discovered["ann@found.test"] = servers("imap.found.test", 993, "smtp.found.test", 587);
    script_->shut();
    auto app = make_app();
    app->open_setup(std::nullopt);
    type_field(*app, 1, "ann@found.test");
    // While the lookup runs the user turns SMTP TLS off (the port follows).
    ASSERT_TRUE(act(*app, "smtp-tls"));
    script_->open();
    settle(*app);
    // IMAP was left alone and takes the discovered host. For SMTP, changing TLS counts as touching
    // the whole server, so its host stays blank rather than mixing found values with the person's.
    // Port 587 proves little by itself: switching TLS off gives it, and the discovery has the same
    // number.
    EXPECT_EQ(field(*app, 4), "imap.found.test");
    EXPECT_TRUE(field(*app, 6).isEmpty());
    EXPECT_EQ(field(*app, 7), "587");
    EXPECT_FALSE(app->setup_view().smtp_tls());
    EXPECT_EQ(field(*app, 2), "ann@found.test");
}

TEST_F(SetupFlowTest, SavingWhileDiscoveryRunsStartsNoVerificationAndNoSecondLookup) {
    script_->shut();
    auto app = make_app();
    app->open_setup(std::nullopt);
    type_field(*app, 1, "me@plain.test");
    // The press is accepted, but a lookup still has to finish, so no verification may start on a
    // form that is about to change.
    ASSERT_TRUE(act(*app, "save"));
    EXPECT_TRUE(script_->verified.empty());
    EXPECT_TRUE(app->setup_view().discovering());
    script_->open();
    settle(*app);
    // Nothing was found: the guess at the domain's servers fills the form,
    // and saving goes on to verification instead of looking the address up again.
    EXPECT_EQ(field(*app, 4), "imap.plain.test");
    type_field(*app, 3, "pw");
    ASSERT_TRUE(act(*app, "save"));
    settle(*app);
    // Still one: the address was looked up already and found nothing, and the second save must not
    // repeat that.
    EXPECT_EQ(script_->looked_up.size(), 1u);
    EXPECT_EQ(script_->verified.size(), 1u);
}

TEST_F(SetupFlowTest, AFieldChangedDuringVerificationIsNotSaved) {
    auto app = make_app();
    app->open_setup(std::nullopt);
    fill_valid(*app);
    // Shut only now, because fill_valid() waits for a lookup that could not finish behind a shut
    // gate.
    script_->shut();
    ASSERT_TRUE(act(*app, "save"));
    ASSERT_TRUE(app->setup_view().verifying());
    // The probe is checking imap.plain.test and will answer that it is fine. Saving on that answer
    // would store imap.other.test, which no server check has covered.
    type_field(*app, 4, "imap.other.test");
    script_->open();
    settle(*app);
    EXPECT_TRUE(app->state().accounts.empty());
    EXPECT_TRUE(app->setup_open());
    EXPECT_EQ(app->setup_view().status(),
              std::optional<QString>("Account settings changed; verify them again before saving"));
    EXPECT_FALSE(stored_file().contains("imap.other.test"));
}

TEST_F(SetupFlowTest, ProblemsAndFailuresAreShownAndNothingIsStored) {
    const struct {
        const char* name;
        // Called only after `script_` has been replaced for the case. The lambdas reach it through
        // `this`, so they change the new script and not the old one.
        std::function<void(MailApp&)> prepare;
        const char* status;
        bool probed;
    } cases[] = {
        {"blank IMAP host",
         [this](MailApp& app) {
             fill_valid(app);
             // Two spaces count as blank, and the problem is found before any probe starts.
             type_field(app, 4, "  ");
         },
         "IMAP host is required", false},
        {"refused by the server",
         [this](MailApp& app) {
             fill_valid(app);
             script_->verify_answer = {VerifyOutcome::Kind::Failed, {}, "IMAP sign-in failed"};
         },
         "IMAP sign-in failed", true},
        {"probe ended without answering",
         [this](MailApp& app) {
             fill_valid(app);
             script_->verify_throws = true;
         },
         "Account verification ended without a result", true},
    };
    for (const auto& c : cases) {
        script_ = std::make_shared<Script>();
        auto app = make_app();
        app->open_setup(std::nullopt);
        c.prepare(*app);
        ASSERT_TRUE(act(*app, "save")) << c.name;
        settle(*app);
        EXPECT_EQ(app->setup_view().status(), std::optional<QString>(c.status)) << c.name;
        // The same text is shown in the sheet and in the window's own status.
        EXPECT_EQ(app->state().status_text, std::optional<QString>(c.status)) << c.name;
        EXPECT_EQ(!script_->verified.empty(), c.probed) << c.name;
        EXPECT_TRUE(app->setup_open()) << c.name;
        EXPECT_TRUE(app->state().accounts.empty()) << c.name;
    }
}

TEST_F(SetupFlowTest, SavingANewAccountMakesItActiveAndEditingKeepsItsId) {
    auto app = make_app({oauth_account("account-a", "ann@example.org")}, true);
    app->open_setup(std::nullopt);
    type_field(*app, 1, "bob@gmail.com");  // OAuth: no password reaches the keyring
    settle(*app);
    type_field(*app, 4, "imap.gmail.test");
    type_field(*app, 6, "smtp.gmail.test");
    ASSERT_TRUE(act(*app, "save"));
    settle(*app);
    ASSERT_FALSE(app->setup_open()) << app->setup_view().status().value_or("").toStdString();
    ASSERT_EQ(app->state().accounts.size(), 2u);
    // A copy, not a reference: the second save below changes the account list, and the id is
    // compared afterwards.
    const AccountRecord added = app->state().accounts[1];
    EXPECT_TRUE(added.id.startsWith("account-"));
    EXPECT_NE(added.id, "account-a");
    EXPECT_EQ(app->state().active_account, 1u);
    EXPECT_EQ(app->state().status_text, std::optional<QString>("Account saved"));
    EXPECT_TRUE(stored_file().contains("bob@gmail.com"));
    // The saved account is connected and its inbox fetched.
    for (int i = 0; i < 2500 && !app->pending_requests().empty(); ++i) {
        QThread::msleep(2);
        update(*app);
    }
    const auto sent = commands();
    ASSERT_GE(sent.size(), 2u);
    // Counted from the end, since the window may already have sent commands for account-a, which
    // was there from the start.
    EXPECT_EQ(sent[sent.size() - 2], CommandKind::Connect);
    EXPECT_EQ(sent.back(), CommandKind::FetchFolder);

    // The form is filled from the stored account, so changing the name alone is enough to save.
    // The list must still hold two accounts afterwards, with the same id at the same place.
    app->open_setup(added.id);
    type_field(*app, 0, "Bob B");
    ASSERT_TRUE(act(*app, "save"));
    settle(*app);
    ASSERT_EQ(app->state().accounts.size(), 2u);
    EXPECT_EQ(app->state().accounts[1].id, added.id);
    EXPECT_EQ(app->state().accounts[1].config.display_name, "Bob B");
}

TEST_F(SetupFlowTest, RemovingTheActiveAccountConnectsTheNextOneOnTheFollowingUpdate) {
    auto app = make_app(
        {oauth_account("account-a", "ann@example.org"), oauth_account("account-b", "bo@ex.org")},
        true);
    for (int i = 0; i < 2500 && !app->pending_requests().empty(); ++i) {
        QThread::msleep(2);
        update(*app);
    }
    // The number of commands sent before the removal, which makes it the index of the first one
    // sent after it. Requests are drained first, so that no late command for account-a lands at
    // that index.
    const std::size_t before = commands().size();
    EXPECT_FALSE(act(*app, "remove"));  // closed: nothing to answer
    app->open_setup(std::nullopt);
    EXPECT_FALSE(act(*app, "remove"));  // a new account cannot be removed
    app->open_setup(QString("account-a"));
    ASSERT_TRUE(act(*app, "remove"));
    EXPECT_FALSE(app->setup_open());
    ASSERT_EQ(app->state().accounts.size(), 1u);
    EXPECT_EQ(app->state().active()->id, "account-b");
    EXPECT_EQ(app->state().status_text, std::optional<QString>("Account removed"));
    EXPECT_FALSE(stored_file().contains("ann@example.org"));
    // Its sign-in tokens leave the keyring with it.
    EXPECT_EQ(script_->forgotten, std::vector<QString>{"ann@example.org"});
    // The connect for the next account is made by this update. Without it the loop below could
    // find nothing pending and end before anything was sent.
    update(*app);
    for (int i = 0; i < 2500 && !app->pending_requests().empty(); ++i) {
        QThread::msleep(2);
        update(*app);
    }
    // Held to the end of the test because the entries are read in place while the worker is still
    // alive.
    std::lock_guard lock(engine_->mutex);
    ASSERT_GT(engine_->received.size(), before);
    EXPECT_EQ(engine_->received[before].kind(), CommandKind::Connect);
    EXPECT_EQ(engine_->received[before].settings->email, "bo@ex.org");
}

TEST_F(SetupFlowTest, RemovingAnAccountFromOutsideWaitsForThePersonsAnswer) {
    auto app = make_app(
        {oauth_account("account-a", "ann@example.org"), oauth_account("account-b", "bo@ex.org")});
    app->open_setup(QString("account-a"));
    // Accepted, but from outside it only raises the question. Both accounts and the secret must
    // still be there until someone answers.
    ASSERT_TRUE(act_from_outside(*app, "remove"));
    EXPECT_TRUE(app->account_removal_asked());
    EXPECT_EQ(app->state().accounts.size(), 2u);
    EXPECT_TRUE(script_->forgotten.empty());
    // The question covers the sheet, for the pointer and for assistive technology.
    const auto question = app->accessibility();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->name, "Remove account?");
    EXPECT_TRUE(question->description.contains("ann@example.org"));
    // Only the two answers are offered, with Cancel first; the sheet's own controls are not in the
    // tree while the question is up.
    ASSERT_EQ(question->children.size(), 2u);
    EXPECT_EQ(question->children[0].id, "mail.setup:remove-cancel");
    EXPECT_EQ(question->children[1].id, "mail.setup:remove-confirm");
    EXPECT_EQ(app->modal_bounds(), question->bounds);

    // The caller cannot answer yes for the person, nor reach the sheet behind.
    for (const char* control : {"remove-confirm", "remove", "save", "cancel", "imap-tls"})
        EXPECT_FALSE(act_from_outside(*app, control)) << control;
    EXPECT_EQ(app->state().accounts.size(), 2u);
    // It may take the request back.
    ASSERT_TRUE(act_from_outside(*app, "remove-cancel"));
    EXPECT_FALSE(app->account_removal_asked());
    EXPECT_TRUE(app->setup_open());
    EXPECT_EQ(app->state().accounts.size(), 2u);

    // Asked again, the person says yes with Enter.
    ASSERT_TRUE(act_from_outside(*app, "remove"));
    // A key event comes from the person at the window, so unlike the outside action it may answer
    // yes.
    key(*app, Qt::Key_Return);
    EXPECT_FALSE(app->account_removal_asked());
    ASSERT_EQ(app->state().accounts.size(), 1u);
    EXPECT_EQ(app->state().accounts.front().id, "account-b");
    // One entry although the removal was asked for twice: the request that was taken back touched
    // no secret.
    EXPECT_EQ(script_->forgotten, std::vector<QString>{"ann@example.org"});
    EXPECT_EQ(app->state().status_text, std::optional<QString>("Account removed"));
}

TEST_F(SetupFlowTest, TabAndEnterWalkTheFocusOrderAndEnterOnTheLastInputSaves) {
    auto app = make_app();
    app->open_setup(std::nullopt);
    const auto focus = [&] { return app->setup_view().focus(); };
    using F = std::optional<std::size_t>;
    // The sheet opens with the focus on the address (1), so the first Tab goes to the user name
    // (2). Enter then moves on just as Tab does, except on the last input.
    key(*app, Qt::Key_Tab);
    EXPECT_EQ(focus(), F(2));
    key(*app, Qt::Key_Tab);
    EXPECT_EQ(focus(), F(3));
    key(*app, Qt::Key_Return);
    EXPECT_EQ(focus(), F(4));
    key(*app, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), F(3));
    // Hides input 3, which has the focus at this point. The focus must be dropped, not left on an
    // input that is no longer shown.
    ASSERT_TRUE(act(*app, "auth-oauth"));
    EXPECT_EQ(focus(), F());  // the password input left the form
    key(*app, Qt::Key_Tab);
    EXPECT_EQ(focus(), F(1));  // with nothing focused Tab starts at the second position
    ASSERT_TRUE(act(*app, "field:2", Kind::Focus));
    key(*app, Qt::Key_Tab);
    EXPECT_EQ(focus(), F(4));  // no password with OAuth
    ASSERT_TRUE(act(*app, "field:0", Kind::Focus));
    key(*app, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), F(7));  // wraps around
    // The SMTP port is the last input, so here Enter saves instead of moving on.
    key(*app, Qt::Key_Return);
    // Saving an empty form reports its first problem instead of verifying.
    EXPECT_EQ(app->setup_view().status(), std::optional<QString>("Enter a valid email address"));
    EXPECT_EQ(app->setup_view().status_field(), "email");
    EXPECT_TRUE(script_->verified.empty());
}

TEST_F(SetupFlowTest, LeavingTheAddressLooksItUpButTypingItDoesNot) {
    auto app = make_app();
    app->open_setup(std::nullopt);
    for (const char* text : {"a", "@", "p", ".", "t"})
        app->handle_event(host::TextEvent{text, {}});
    EXPECT_EQ(field(*app, 1), "a@p.t");
    EXPECT_FALSE(app->setup_busy());
    key(*app, Qt::Key_Tab);
    settle(*app);
    ASSERT_EQ(script_->looked_up.size(), 1u);
    EXPECT_EQ(script_->looked_up[0], "a@p.t");
}

TEST_F(SetupFlowTest, PressesActOnRegionsAndAPressOutsideClosesAndCancels) {
    auto app = make_app();
    app->open_setup(std::nullopt);
    const SetupView& view = app->setup_view();
    // A copy of the rectangle, while `view` is a reference and shows the state after each press.
    const QRectF imap_tls = view.geometry().imap_tls;
    press(*app, imap_tls.center());
    EXPECT_FALSE(view.imap_tls());
    // With TLS switched off, the default port 993 becomes 143.
    EXPECT_EQ(field(*app, 5), "143");
    press(*app, view.geometry().inputs[kImapHostInput].center());
    EXPECT_EQ(view.focus(), std::optional<std::size_t>(kImapHostInput));
    // Inside the sheet on nothing: nothing happens.
    press(*app, view.geometry().hint.center());
    EXPECT_TRUE(app->setup_open());

    fill_valid(*app);
    script_->shut();
    ASSERT_TRUE(act(*app, "save"));
    // The sheet doesn't reach this corner of the window. The press must close it and stop the
    // verification in flight.
    press(*app, QPointF(3, 3));
    EXPECT_FALSE(app->setup_open());
    // True at once, although the probe's thread is still held at the gate: the window has let go
    // of it.
    EXPECT_FALSE(app->setup_busy());
    script_->open();
    // Exactly one: the address lookup in fill_valid() had ended by itself before the gate was
    // shut, so only the verification was cancelled.
    EXPECT_EQ(script_->cancellations(), 1);  // the probe was told to stop
    // Gives a late answer its chance to be taken in. The script says Verified, so an account would
    // show up here if the window still listened.
    update(*app);
    EXPECT_TRUE(app->state().accounts.empty());
}

TEST_F(SetupFlowTest, ASmallWindowScrollsTheRowsAndOnlyVisibleInputsCanBePressed) {
    auto app = make_app({}, false, {560, 420});
    app->open_setup(std::nullopt);
    const SetupView& view = app->setup_view();
    ASSERT_GT(view.scroll_range(), 0);
    const SetupGeometry& g = view.geometry();
    // The sheet leaves 48 of the window's height free, so it is at most 372 high here; the 0.01 is
    // for rounding.
    EXPECT_LE(g.sheet.height(), 420 - 48 + 0.01);
    // Looks for the input among the regions that take presses. One that is scrolled out of sight
    // must have none, or a press on something else could land in it.
    auto pressable = [&](std::size_t n) {
        for (const OverlayRegion& r : view.regions())
            if (r.target == OverlayTarget::SetupInput && r.index == n) return true;
        return false;
    };
    EXPECT_FALSE(pressable(kSmtpPortInput));
    // Focusing an input that is out of sight must scroll it into view. The rectangle is read after
    // this, and the display name at the top has then been scrolled away.
    ASSERT_TRUE(act(*app, "field:7", Kind::Focus));
    const QRectF port = view.geometry().inputs[kSmtpPortInput];
    EXPECT_GE(port.top(), view.geometry().content.top() - 0.5);
    EXPECT_LE(port.bottom(), view.geometry().content.bottom() + 0.5);
    EXPECT_TRUE(pressable(kSmtpPortInput));
    EXPECT_FALSE(pressable(kDisplayNameInput));

    host::PointerEvent wheel;
    wheel.kind = host::PointerEvent::Kind::Scroll;
    wheel.position = g.sheet.center();
    // A positive amount scrolls towards the top. 10000 is far beyond the range, so the position
    // must stop at 0, and at the full range the other way.
    wheel.scroll = QPointF(0, 10000);  // far past the top
    app->handle_event(wheel);
    EXPECT_EQ(view.scroll(), 0);
    EXPECT_TRUE(pressable(kDisplayNameInput));
    wheel.scroll = QPointF(0, -10000);
    app->handle_event(wheel);
    EXPECT_EQ(view.scroll(), view.scroll_range());
}

TEST_F(SetupFlowTest, SemanticActionsAnswerOnlyForControlsTheSheetShows) {
    auto app = make_app();
    EXPECT_FALSE(act(*app, "save"));  // closed
    app->open_setup(std::nullopt);
    EXPECT_FALSE(act(*app, "oauth-sign-in"));  // password sign-in chosen
    // The inputs run from 0 to 7, so 8 is one too many, and "x" is no number at all. Both must be
    // refused and not land on some other input.
    EXPECT_FALSE(act(*app, "field:8", Kind::SetValue, "x"));
    EXPECT_FALSE(act(*app, "field:x", Kind::SetValue, "x"));
    EXPECT_FALSE(act(*app, "save", Kind::SetValue, "x"));
    // A checkbox answers to Toggle and, two lines on, to Activate. Each one flips it and the port
    // goes with it, from 993 to 143 and back.
    ASSERT_TRUE(act(*app, "imap-tls", Kind::Toggle));
    EXPECT_EQ(field(*app, 5), "143");
    ASSERT_TRUE(act(*app, "imap-tls"));
    EXPECT_EQ(field(*app, 5), "993");
    ASSERT_TRUE(act(*app, "auth-oauth"));
    // The password input is gone with OAuth, so nothing may be written into it unseen.
    EXPECT_FALSE(act(*app, "field:3", Kind::SetValue, "secret"));
    EXPECT_TRUE(act(*app, "cancel"));
    EXPECT_FALSE(app->setup_open());
}

TEST_F(SetupFlowTest, TheAccessibleDialogNeverExposesThePassword) {
    auto app = make_app();
    app->open_setup(std::nullopt);
    type_field(*app, 3, "hunter2");
    // Looks at the direct children only, which is where the dialog puts its controls.
    auto find = [](const host::AccessNode& root, const QString& id) -> const host::AccessNode* {
        for (const host::AccessNode& child : root.children)
            if (child.id == id) return &child;
        return nullptr;
    };
    auto tree = app->accessibility();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->name, "Mail account setup");
    const host::AccessNode* password = find(*tree, "mail.setup:field:3");
    ASSERT_TRUE(password);
    // There is no value at all, not even a masked one. The port below shows that other inputs do
    // give theirs.
    EXPECT_FALSE(password->value);
    EXPECT_EQ(find(*tree, "mail.setup:field:5")->value, std::optional<QString>("993"));
    EXPECT_FALSE(find(*tree, "mail.setup:oauth-sign-in"));
    EXPECT_FALSE(find(*tree, "mail.setup:remove"));
    EXPECT_EQ(find(*tree, "mail.setup:imap-tls")->states.checked, std::optional<bool>(true));

    // OAuth is chosen before the form is filled, so fill_valid() can't set a password and its
    // attempt is refused.
    act(*app, "auth-oauth");
    fill_valid(*app, "me@gmail.com");
    script_->shut();
    act(*app, "save");
    // The tree is a picture of one moment and has to be asked for again. `password` points into
    // the old one and must not be used from here on.
    tree = app->accessibility();
    EXPECT_FALSE(find(*tree, "mail.setup:field:3"));
    EXPECT_TRUE(find(*tree, "mail.setup:oauth-sign-in"));
    const host::AccessNode* save = find(*tree, "mail.setup:save");
    // While the verification is held at the gate, the button reads as busy and can't be pressed
    // again.
    EXPECT_TRUE(save->states.busy);
    EXPECT_TRUE(save->states.unavailable);
    script_->open();
    settle(*app);
}

TEST_F(SetupFlowTest, OAuthSignInSaysWhyItCannotStartOrAsksTheWorker) {
    const struct {
        const char* address;
        bool client;
        bool worker;
        const char* status;
    } cases[] = {
        {"ann@plain.test", true, true, "Enter a Gmail or Outlook address to sign in"},
        {"ann@gmail.com", false, true,
         "Google sign-in isn’t available here yet. Choose Password to continue with an app "
         "password."},
        {"ann@gmail.com", true, false, "Sign-in isn't available in this mode"},
        {"ann@gmail.com", true, true, "Opening Google sign-in in your browser…"},
    };
    for (const auto& c : cases) {
        script_->google_client = c.client;
        // A fresh log for each case, set before make_app() because the worker is given the log
        // there.
        engine_ = std::make_shared<RecordingBackend::Shared>();
        auto app = make_app({}, c.worker);
        app->open_setup(std::nullopt);
        type_field(*app, 1, c.address);
        settle(*app);
        act(*app, "auth-oauth");
        // Accepted even when sign-in can't start: the reason is then shown in the sheet and in the
        // window's status. When it does start, only the window's status says so.
        ASSERT_TRUE(act(*app, "oauth-sign-in")) << c.address;
        EXPECT_EQ(app->state().status_text, std::optional<QString>(c.status)) << c.status;
        const bool asked = QString(c.status).startsWith("Opening");
        EXPECT_EQ(app->setup_view().status().has_value(), !asked) << c.status;
        for (int i = 0; i < 2500 && !app->pending_requests().empty(); ++i) {
            QThread::msleep(2);
            update(*app);
        }
        // Declared after the window, so the lock is released before the window goes at the end of
        // the case.
        std::lock_guard lock(engine_->mutex);
        const bool signed_in =
            !engine_->received.empty() && engine_->received.back().kind() == CommandKind::SignIn;
        EXPECT_EQ(signed_in, asked) << c.status;
        if (signed_in) {
            const auto& sign_in = std::get<EngineCommand::SignIn>(engine_->received.back().payload);
            // The tokens are to be kept under the address, the same key that is forgotten when an
            // account is removed.
            EXPECT_EQ(sign_in.vault_key, "ann@gmail.com");
        }
    }
}

TEST_F(SetupFlowTest, TheSheetDrawsItsTextsAndBalancesItsClips) {
    auto app = make_app({oauth_account("account-a", "ann@example.org")});
    // Opened on an existing account, so the sheet has its "Remove" button and the title for
    // editing.
    app->open_setup(QString("account-a"));
    host::RecordingCanvas canvas;
    app->draw(canvas, host::Theme::dark());
    EXPECT_TRUE(canvas.has_text("Account settings"));
    EXPECT_TRUE(canvas.has_text("ann@example.org"));
    EXPECT_TRUE(canvas.has_text("Save & verify"));
    EXPECT_TRUE(canvas.has_text("Remove"));
    // Zero means that every clip the drawing opened was closed again. One left open would cut off
    // whatever is drawn after the sheet.
    EXPECT_EQ(canvas.open_clips(), 0);
}
