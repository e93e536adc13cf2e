// Desktop search over a real session bus: the window's provider object is
// served on one connection and called from another, as the desktop shell and
// `mailctl search` call it.
#include "app/desktop/shell_search_provider.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QTemporaryDir>

#include "app/desktop/dbus_automation.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"

using namespace mail;

namespace {

// Sender and body are the same for each message, so only the subject and folder tell the results
// apart. The number gives the id and the date.
MailMessage message(int n, const QString& subject, FolderRole folder) {
    MailMessage m;
    m.message_id = QString("<ssp%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann Example", "ann@example.com");
    m.subject = subject;
    m.body = "Figures for the board";
    m.date = 1000 + n;
    m.folder = folder;
    return m;
}

// The same text serves as result id, as argument to GetResultMetas and as argument to
// ActivateResult, so the tests build it in one place.
QString address(const MailMessage& m) {
    return "mail.message:" + message_key(m.id);
}

class ShellSearchProviderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        // Unlike the other bus tests, this one fails without a session bus instead of skipping.
        // Both connections are members and so already open at this point.
        ASSERT_TRUE(service_bus_.isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(client_bus_.isConnected());
        // QtDBus has to know this type before it can carry it as an argument, so the registration
        // comes before the first call.
        qDBusRegisterMetaType<ResultMetas>();
        auto state =
            std::make_shared<MailState>(std::vector<AccountRecord>{}, 0, host::ImageStore());
        // No engine is given, so the mailbox holds just what the loop below puts in.
        app_ = std::make_unique<MailApp>(state, std::nullopt,
                                         StateLocation::in_directory(dir_.path()));
        app_->apply_layout({0, 0, 1280, 800});
        // Each message goes into both the document and the app's mailbox before the update. The
        // trashed one is stored like the others, so its absence from the results is the search's
        // doing.
        for (const MailMessage& m : {budget_, trashed_, other_}) {
            (void)record_server_state(doc_, m);
            app_->state().mailbox.insert(m);
        }
        update();  // publishes the catalogue
        provider_ = std::make_unique<ShellSearchProvider>(
            *app_, [this] { ++raised_; }, service_bus_);
        const host::Status registered = provider_->register_on_bus();
        ASSERT_TRUE(registered) << registered.error().toStdString();
    }
    void TearDown() override {
        // The provider refers to the app and uses the service connection, so it goes first. Then
        // the name is released for the next test.
        provider_.reset();
        service_bus_.unregisterService(kBusName);
    }

    void update() {
        host::UpdateContext context{&doc_, host::Clock::now(), {}};
        app_->sync(context);
    }

    // A call through the bus daemon; the event loop runs meanwhile, so the
    // provider on the other connection of this process can answer.
    QDBusMessage call(const QString& method, const QList<QVariant>& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(kBusName, kSearchProviderPath,
                                                              kSearchProviderInterface, method);
        message.setArguments(arguments);
        // A plain blocking call would stop this thread, the provider could not run, and the call
        // would end in a timeout. After 20 seconds an error message comes back, which callers see
        // in the reply type.
        return client_bus_.call(message, QDBus::BlockWithGui, 20000);
    }
    QStringList ids(const QStringList& terms) {
        const QDBusMessage reply = call("GetInitialResultSet", {terms});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // An error reply gives an empty list here, so a test expecting no results still depends on
        // the check above to tell a failure from an empty set.
        return reply.arguments().value(0).toStringList();
    }
    ResultMetas metas(const QStringList& identifiers) {
        const QDBusMessage reply = call("GetResultMetas", {identifiers});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.signature(), "aa{sv}");
        // Qt hands over a nested type like this still in its wire form, and the cast reads it into
        // the list of maps.
        return qdbus_cast<ResultMetas>(reply.arguments().value(0).value<QDBusArgument>());
    }

    QTemporaryDir dir_;
    host::crdt::Document doc_;
    // Different connection names make two separate peers on the bus. With one shared connection
    // the calls would not show that another process can reach the provider.
    QDBusConnection service_bus_ =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mail-search-service");
    QDBusConnection client_bus_ =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mail-search-client");
    const MailMessage budget_ = message(1, "Quarterly budget", FolderRole::Inbox);
    // The subject contains "Budget" on purpose: without the rule on trash it would match each
    // search for that word.
    const MailMessage trashed_ = message(2, "Budget leftovers", FolderRole::Trash);
    const MailMessage other_ = message(3, "Lunch plans", FolderRole::Archive);
    std::unique_ptr<MailApp> app_;
    std::unique_ptr<ShellSearchProvider> provider_;
    int raised_ = 0;
};

}  // namespace

TEST_F(ShellSearchProviderTest, ResultSetsComeFromTheCatalogueAndLeaveTrashOut) {
    EXPECT_EQ(ids({"budget"}), QStringList{address(budget_)});
    // Terms match the beginnings of words in any case, and all of them must match: "QUART" finds
    // Quarterly and "budg" finds budget.
    EXPECT_EQ(ids({"QUART", "budg"}), QStringList{address(budget_)});
    EXPECT_TRUE(ids({"archive"}).contains("mail.folder:archive"));
    // No terms gives no results, not the whole catalogue.
    EXPECT_EQ(ids({}), QStringList{});

    // A narrower search is searched afresh, whatever the previous set held.
    const QDBusMessage sub =
        call("GetSubsearchResultSet", {QStringList{"mail.folder:inbox"}, QStringList{"lunch"}});
    ASSERT_EQ(sub.type(), QDBusMessage::ReplyMessage) << sub.errorMessage().toStdString();
    // The previous set named only the inbox folder, yet the archived message is found. Filtering
    // that set would have returned nothing.
    EXPECT_EQ(sub.arguments().value(0).toStringList(), QStringList{address(other_)});
}

TEST_F(ShellSearchProviderTest, MetasDescribePublishedResultsAndSkipEverythingElse) {
    // Six identifiers go in and two come out, in the order asked. The rest are an address search
    // does not publish, a trashed message, a folder address repeated to 1600 characters and a
    // malformed message id.
    const ResultMetas found =
        metas({address(budget_), "mail.folder:sent", "mail.mailbox", address(trashed_),
               QString("mail.folder:sent").repeated(100), "mail.message:not-an-id"});
    // Must stop the test on a mismatch, since both entries are indexed below.
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].value("id").toString(), address(budget_));
    EXPECT_EQ(found[0].value("name").toString(), "Quarterly budget");
    EXPECT_EQ(found[0].value("description").toString(), "Ann Example");
    // The icon travels as the text form of a themed icon. Only its beginning is compared, so
    // further icon names may follow.
    EXPECT_TRUE(found[0].value("gicon").toString().startsWith(". GThemedIcon mail-read"));
    EXPECT_EQ(found[1].value("id").toString(), "mail.folder:sent");
    EXPECT_EQ(found[1].value("name").toString(), "Sent");
    EXPECT_EQ(found[1].value("description").toString(), "Mail folder");
    EXPECT_TRUE(found[1].value("gicon").toString().contains("mail-send"));
}

TEST_F(ShellSearchProviderTest, HostileTermsAreSearchedAsPlainWordsAndTheProviderKeepsAnswering) {
    struct Case {
        const char* name;
        QStringList terms;
        QStringList expected;
    };
    // 102400 / 6 rounds down to 17066 repeats, which makes one unbroken word of 102396 characters.
    const QString hundred_kb = QString("budget").repeated(100 * 1024 / 6);
    QStringList many_terms;
    for (int i = 0; i < 20000; ++i)
        many_terms.push_back("budget");
    // The expected results show that query syntax has no force. As an operator, OR would find both
    // budget and lunch, but as a word it has to match and nothing does. A working title: filter
    // would likewise have found the budget message.
    const std::vector<Case> cases = {
        {"100 KB term", {hundred_kb}, {}},
        {"100 KB term after a word", {"budget", hundred_kb}, {}},
        {"20000 terms", many_terms, {address(budget_)}},
        {"prefix star", {"budg*"}, {address(budget_)}},
        {"NEAR group", {"NEAR(budget", "quarterly)"}, {}},  // "near" is a word to find
        {"column filter", {"title:budget"}, {}},
        {"boolean operators", {"budget", "OR", "lunch"}, {}},
        {"unbalanced quote", {"\"budget"}, {address(budget_)}},
        {"SQL", {"budget');", "DROP", "TABLE", "entries;--"}, {}},
        {"NUL inside a term", {QString::fromUtf8("bud\0get", 7)}, {address(budget_)}},
        {"NUL alone", {QString(QChar(0))}, {}},
        {"broken UTF-8", {QString::fromUtf8("\xc3\x28\xff budget \xfe")}, {address(budget_)}},
        {"lone surrogate", {QString(QChar(0xdc00)) + "budget"}, {address(budget_)}},
        {"controls", {"\x1b[2Jbudget\x07"}, {}},
        {"empty terms", {"", " ", "\t"}, {}},
    };
    for (const Case& c : cases) {
        // The terms are wrapped in braces so that the whole list is one argument; the method takes
        // a single list of strings.
        const QDBusMessage reply = call("GetInitialResultSet", {c.terms});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << c.name << ": " << reply.errorMessage().toStdString();
        const QStringList got = reply.arguments().value(0).toStringList();
        // A NUL may end the text on its way through the bus; the rest is exact.
        if (QString(c.name).startsWith("NUL inside"))
            EXPECT_TRUE(got.isEmpty() || got == c.expected) << c.name;
        else
            EXPECT_EQ(got, c.expected) << c.name;
        // An ordinary search after each case shows that the provider still answers and that its
        // catalogue is intact.
        EXPECT_EQ(ids({"budget"}), QStringList{address(budget_)}) << "after " << c.name;
    }
    // None of the terms, the SQL ones included, may have removed the message from the app's own
    // mailbox.
    EXPECT_TRUE(app_->state().mailbox.contains(budget_.id));
}

TEST_F(ShellSearchProviderTest, ActivatingAResultOpensItAndRaisesTheWindow) {
    // The message has to start unread, or the check for read after opening would prove nothing.
    ASSERT_FALSE(app_->state().mailbox.find(budget_.id)->read);
    // The last argument is wrapped as a uint because D-Bus matches on type: a bare 0 would travel
    // as a signed int and miss the method's signature.
    const QDBusMessage opened = call(
        "ActivateResult", {address(budget_), QStringList{"budget"}, QVariant::fromValue(uint(0))});
    ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    EXPECT_EQ(app_->state().reader_message, budget_.id);
    EXPECT_TRUE(app_->state().mailbox.find(budget_.id)->read);
    EXPECT_EQ(raised_, 1);

    const QDBusMessage folder =
        call("ActivateResult",
             {QString("mail.folder:archive"), QStringList{}, QVariant::fromValue(uint(0))});
    ASSERT_EQ(folder.type(), QDBusMessage::ReplyMessage) << folder.errorMessage().toStdString();
    EXPECT_EQ(app_->state().folder, FolderRole::Archive);
    // Opening a folder also moves the reader off the budget message. The archive holds just one
    // message here, so it is the newest.
    EXPECT_EQ(app_->state().reader_message, other_.id);  // the folder's newest
    EXPECT_EQ(raised_, 2);

    // Only what search published opens; everything else is refused and
    // leaves the window as it was.
    for (const QString& id : {address(trashed_), QString("mail.mailbox"),
                              QString("mail.folder:custom"), QString("x").repeated(100 * 1024)}) {
        // The trashed message does exist in the mailbox, but being there is not enough: search did
        // not publish it, so its address is refused like the unknown and oversized ones.
        const QDBusMessage refused =
            call("ActivateResult", {id, QStringList{}, QVariant::fromValue(uint(0))});
        EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage) << id.left(40).toStdString();
    }
    EXPECT_EQ(app_->state().folder, FolderRole::Archive);
    EXPECT_EQ(app_->state().reader_message, other_.id);
    // Still two from the successful activations, so a refusal does not bring the window forward.
    EXPECT_EQ(raised_, 2);
}

TEST_F(ShellSearchProviderTest, LaunchSearchFillsTheSearchFieldWithBoundedCleanText) {
    const QDBusMessage launched =
        call("LaunchSearch", {QStringList{"quarterly", QString::fromUtf8("bud\x01get\n"),
                                          QString("x").repeated(100 * 1024)},
                              QVariant::fromValue(uint(0))});
    ASSERT_EQ(launched.type(), QDBusMessage::ReplyMessage) << launched.errorMessage().toStdString();
    // The control character and the newline are gone, so the second term reads "budget", and the
    // terms are joined by single spaces. The limit applies to each term: the long one is cut to
    // kMaxSearchTermChars while the 17 characters before it stay.
    EXPECT_EQ(app_->state().search_query,
              "quarterly budget " + QString("x").repeated(kMaxSearchTermChars));
    // The text is put in the field with the focus on it, so the user can go on typing once the
    // window has been raised.
    EXPECT_TRUE(app_->state().focus_search);
    EXPECT_EQ(raised_, 1);
}

// Needs neither the fixture nor a bus. It compares the file in the source tree with the constants
// the provider registers under, since the desktop finds the provider through that file alone.
TEST(SearchProviderFileTest, TheShippedProviderFileNamesThisProvider) {
    QFile file(MAIL_SOURCE_DIR "/data/net.mailclient.Mail.search-provider.ini");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Guards front() on an empty list. Blank lines were dropped in the split, so the group header
    // has to be the first line with text.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), "[Shell Search Provider]");
    QMap<QString, QString> keys;
    // The header is skipped, and each line is split at its first equals sign, so "Version=2" gives
    // Version and 2, and a value containing another equals sign stays whole.
    for (const QString& line : lines.mid(1))
        keys.insert(line.section('=', 0, 0), line.section('=', 1));
    EXPECT_EQ(keys.value("BusName"), kBusName);
    EXPECT_EQ(keys.value("ObjectPath"), kSearchProviderPath);
    EXPECT_EQ(keys.value("Version"), "2");
    // DesktopId names a file that must lie beside this one in the data directory.
    EXPECT_TRUE(QFile::exists(MAIL_SOURCE_DIR "/data/" + keys.value("DesktopId")))
        << keys.value("DesktopId").toStdString();
}
