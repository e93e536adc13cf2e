// What Mail publishes to the host search catalogue, and when it rebuilds it.
#include "app/search/search_publisher.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/mail_app.h"
#include "host/core/document/crdt.h"

using namespace mail;

namespace {

MailMessage message(int n, FolderRole folder = FolderRole::Inbox) {
    MailMessage m;
    m.message_id = QString("<s%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann Example", "ann@example.com");
    m.subject = QString("Budget review %1").arg(n);
    m.body = "Numbers attached";
    m.labels = {"work", "urgent"};
    m.folder = folder;
    return m;
}

// Returns the ids from one page of hits, in the catalogue's order. A failed query fails the test
// here and gives an empty list, so value() is not read on an error.
std::vector<QString> hit_ids(host::search::SearchCatalog& catalog, const QString& query) {
    auto page = catalog.query(query, 0, 50);
    EXPECT_TRUE(page.ok());
    std::vector<QString> out;
    if (page.ok())
        for (const auto& hit : page.value().hits)
            out.push_back(hit.id);
    return out;
}

}  // namespace

TEST(SearchEntriesTest, FoldersComeFirstInSidebarOrderAndTrashedMessagesAreLeftOut) {
    MessageCollection mailbox;
    MailMessage untitled = message(1);
    // With neither a subject nor a sender name, both fallbacks show: a placeholder as the title
    // and the address as the secondary text.
    untitled.subject.clear();
    untitled.from = MailAddress::make("", "bob@example.com");
    mailbox.insert(untitled);
    mailbox.insert(message(2, FolderRole::Trash));
    mailbox.insert(message(3, FolderRole::Archive));

    const auto entries = search_entries(mailbox);
    // Seven folders and two messages; message 2 lies in the trash and adds nothing. Fatal, since
    // entries 7 and 8 are read below.
    ASSERT_EQ(entries.size(), 9u);
    const std::vector<QString> folders = {"inbox",   "starred", "sent", "drafts",
                                          "archive", "junk",    "trash"};
    // Compared place by place, so the order counts. The trash folder keeps its own entry although
    // its messages are left out.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(entries[i].id, "mail.folder:" + folders[i]);
        EXPECT_EQ(entries[i].group, "Mail folders");
        EXPECT_EQ(entries[i].kind, "Mail folder");
        EXPECT_EQ(entries[i].verb, "open");
    }
    EXPECT_EQ(entries[0].title, "Inbox");
    EXPECT_EQ(entries[0].icon, "inbox");

    const auto& first = entries[7];
    EXPECT_EQ(first.id, "mail.message:" + message_key(untitled.id));
    EXPECT_EQ(first.title, "(no subject)");
    EXPECT_EQ(first.secondary, "bob@example.com");  // no name: the address
    EXPECT_EQ(first.group, "Mail");
    const auto& archived = entries[8];
    EXPECT_EQ(archived.id, "mail.message:" + message_key(message(3).id));
    EXPECT_EQ(archived.secondary, "Ann Example");
    // Subject, sender name, address, body and labels are separated by line breaks; the labels
    // share one line with a space between them.
    EXPECT_EQ(archived.indexed_text,
              "Budget review 3\nAnn Example\nann@example.com\nNumbers attached\nwork urgent");
}

TEST(SearchPublisherTest, RebuildsOnlyWhenTheMailboxRevisionMoves) {
    MessageCollection mailbox;
    mailbox.insert(message(1));
    SearchPublisher publisher;
    ASSERT_TRUE(publisher.refresh(mailbox).ok());
    ASSERT_NE(publisher.catalog(), nullptr);
    EXPECT_EQ(publisher.rebuilds(), 1u);
    EXPECT_EQ(hit_ids(*publisher.catalog(), "budget"),
              std::vector<QString>{"mail.message:" + message_key(message(1).id)});

    // The catalogue's own generation is checked besides the publisher's count, so a replacement
    // that the count missed would still show.
    const auto generation = publisher.catalog()->statistics().generation;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(publisher.refresh(mailbox).ok());
    EXPECT_EQ(publisher.rebuilds(), 1u);
    EXPECT_EQ(publisher.catalog()->statistics().generation, generation);

    // The move must also change the mailbox revision, or refresh() would keep the old catalogue
    // and "budget" would still find the message.
    mailbox.set_folder(message(1).id, FolderRole::Trash);
    ASSERT_TRUE(publisher.refresh(mailbox).ok());
    EXPECT_EQ(publisher.rebuilds(), 2u);
    EXPECT_TRUE(hit_ids(*publisher.catalog(), "budget").empty());
    EXPECT_EQ(hit_ids(*publisher.catalog(), "trash"), std::vector<QString>{"mail.folder:trash"});
}

TEST(SearchPublisherTest, AFailedReplacementIsShownOnceAndKeepsTheOldEntries) {
    MessageCollection mailbox;
    mailbox.insert(message(1));
    SearchPublisher publisher;
    std::optional<QString> status;
    refresh_search_catalogue(publisher, mailbox, status);
    ASSERT_FALSE(status);

    // Two records with one id cannot both be entries: the replacement fails.
    mailbox.messages.push_back(message(1));
    // The new subject gives the failed batch a word of its own: if part of the batch were stored,
    // "twin" would find it.
    mailbox.messages.back().subject = "Twin";
    // Pushing straight into the vector does not touch the revision, and with the old revision the
    // refresh would do nothing.
    mailbox.renew_revision();
    refresh_search_catalogue(publisher, mailbox, status);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->startsWith("Mail search could not replace its catalogue: "));
    EXPECT_EQ(hit_ids(*publisher.catalog(), "budget").size(), 1u);
    EXPECT_TRUE(hit_ids(*publisher.catalog(), "twin").empty());

    // The mailbox still holds both twins at the same revision. A revision that failed counts as
    // handled, so the cleared status must stay empty until the revision moves again.
    status.reset();
    refresh_search_catalogue(publisher, mailbox, status);
    EXPECT_FALSE(status);            // not rebuilt and not repeated on every update
    EXPECT_TRUE(publisher.error());  // but still known
}

namespace {

// A window without accounts or worker, updated the way the runner does. The
// configuration home is set before the window reads it.
struct AppWithoutWorker {
    // Declared before the app and so destroyed after it: the folder outlasts the window that was
    // given its path.
    QTemporaryDir config;
    // Members are built in the order of their declaration, so this initialiser runs qputenv before
    // app is constructed. Moving it below app would break that.
    bool config_home_set = qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    host::crdt::Document doc;
    MailApp app{std::make_shared<MailState>(std::vector<AccountRecord>{}, 0, host::ImageStore()),
                std::nullopt, StateLocation::in_directory(config.path())};

    // One sync at the current time. The catalogue is refreshed here, so a change to the mailbox
    // shows after the next call.
    void update() {
        host::UpdateContext context{&doc, host::Clock::now(), {}};
        app.sync(context);
    }
};

}  // namespace

TEST(SearchPublisherTest, TheResourceTreeReportsAFailedCatalogueUntilARebuildSucceeds) {
    AppWithoutWorker window;
    MailApp& app = window.app;
    host::crdt::Document& doc = window.doc;
    auto update = [&] { window.update(); };
    app.state().mailbox.insert(message(1));
    update();
    EXPECT_FALSE(app.resolve_action_resource(&doc, "mail.search-status"));

    // Refers to the vector itself, not to an element, so it stays valid when push_back
    // reallocates.
    auto& messages = app.state().mailbox.messages;
    messages.push_back(message(1));  // a twin id: the replacement fails
    app.state().mailbox.renew_revision();
    update();
    const auto status = app.resolve_action_resource(&doc, "mail.search-status");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->label.startsWith("Search index unavailable: "))
        << status->label.toStdString();
    // The list must agree with the lookup by id, and the failure comes last in it.
    EXPECT_EQ(app.action_resources(&doc).back().id, "mail.search-status");

    // Without the twin the ids are unique again, and the renewed revision makes the next update
    // try once more.
    messages.pop_back();
    app.state().mailbox.renew_revision();
    update();
    EXPECT_FALSE(app.resolve_action_resource(&doc, "mail.search-status"));
    EXPECT_EQ(app.action_resources(&doc).size(), 1u);
}

TEST(SearchPublisherTest, MailAppPublishesItsMailboxOnEveryUpdate) {
    AppWithoutWorker window;
    MailApp& app = window.app;
    // The message is added after the window was built, so the hit below must come from update().
    app.state().mailbox.insert(message(7));
    window.update();
    ASSERT_NE(app.search().catalog(), nullptr);
    EXPECT_EQ(hit_ids(*app.search().catalog(), "review"),
              std::vector<QString>{"mail.message:" + message_key(message(7).id)});
    // Compared with the count just read, so it does not matter how many rebuilds came before.
    const auto rebuilds = app.search().rebuilds();
    window.update();
    EXPECT_EQ(app.search().rebuilds(), rebuilds);
}
