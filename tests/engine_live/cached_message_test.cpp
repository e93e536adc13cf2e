// Messages made from cached headers, and the connection backoff: no peers.
#include <gtest/gtest.h>

#include "engine/decode/decode.h"
#include "engine/live/account_session.h"
#include "engine/live/cached_message.h"

using namespace mail;

// A comma may separate addresses or belong to a name. In "b@y, Ann <a@x>" the text before it is an
// address and stands alone; in "Doe, Jane <jane@x>" it is not, and so stays part of the name.
TEST(CachedMessage, AddressTextsKeepNamesWithCommasAndBareAddresses) {
    struct Case {
        const char* text;
        std::vector<MailAddress> want;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a@x", {{"a@x", std::nullopt}}},
        {"Ann <a@x>", {{"a@x", "Ann"}}},
        {"Ann <a@x>, b@y", {{"a@x", "Ann"}, {"b@y", std::nullopt}}},
        {"b@y, Ann <a@x>", {{"b@y", std::nullopt}, {"a@x", "Ann"}}},
        {"Doe, Jane <jane@x>, Roe, Rick <rick@y>",
         {{"jane@x", "Doe, Jane"}, {"rick@y", "Roe, Rick"}}},
        {"\"Quoted Name\" <q@x>", {{"q@x", "Quoted Name"}}},
        {"Unclosed <u@x", {{"u@x", "Unclosed"}}},
        {"Zoë Writer <zoe@example.org>", {{"zoe@example.org", "Zoë Writer"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cached_addresses(QString::fromUtf8(c.text)), c.want) << c.text;
    }
}

// Flag words match without regard to case, and a flag that is set ends up last in its standard
// spelling: "\seen $Label" becomes "$Label \Seen", not a list with both. Clearing a flag that is
// absent changes nothing.
TEST(CachedMessage, FlagsChangeOneWordAndKeepTheRest) {
    EXPECT_EQ(with_flag("", "\\Seen", true), "\\Seen");
    EXPECT_EQ(with_flag("\\seen $Label", "\\Seen", true), "$Label \\Seen");
    EXPECT_EQ(with_flag("\\Seen \\Flagged $Label", "\\Seen", false), "\\Flagged $Label");
    EXPECT_EQ(with_flag("$Label", "\\Flagged", false), "$Label");
}

// Opening a message's body must not change which message it is.
// A header without a sender reads as the decoder reads such a message, not as
// a row with no name at all.
TEST(CachedMessage, AMessageWithoutASenderNamesTheUnknownSenderHeadersOnlyOrWhole) {
    cache::CachedHeader h;
    h.uid = 3;
    h.subject = "No sender";
    h.message_id = "<ns@example.org>";
    const CachedPlace place{"ann@example.org", "INBOX", 7, FolderRole::Inbox};
    // The raw message has no From line either, so the cached header and the decoder must each
    // arrive at the same placeholder address.
    const QByteArray raw = "Subject: No sender\r\nMessage-ID: <ns@example.org>\r\n\r\nText.\r\n";
    EXPECT_EQ(cached_message(h, place).from.email, kUnknownSenderAddress);
    EXPECT_EQ(cached_message(h, place, raw).from.email, kUnknownSenderAddress);
}

TEST(CachedMessage, IdentityIsTheSameWithAndWithoutTheBody) {
    cache::CachedHeader h;
    h.uid = 42;
    // Only seen has a field of its own set here, so starred has to come from the \Flagged word in
    // this text.
    h.flags = "\\Seen \\Flagged";
    h.seen = true;
    h.internal_date = 1700000000;
    h.subject = "Hello";
    h.from = "Ann <ann@example.org>";
    h.to = "Bob <bob@example.org>, carol@example.org";
    h.message_id = "<m1@example.org>";
    h.in_reply_to = "<p@example.org>";
    h.references = "<root@example.org> <p@example.org>";
    h.snippet = "first words";
    const CachedPlace place{"ann@example.org", "INBOX", 7, FolderRole::Inbox};
    const MailMessage headers = cached_message(h, place);
    // This raw form has no Date, In-Reply-To or References, yet the date checked below must still
    // come out, which leaves the cached internal_date as its source.
    const QByteArray raw =
        "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Hello\r\n"
        "Message-ID: <m1@example.org>\r\n\r\nThe whole text.\r\n";
    const MailMessage whole = cached_message(h, place, raw);
    EXPECT_EQ(headers.id, whole.id);
    // The id is made from the account and the Message-ID without its angle brackets.
    EXPECT_EQ(headers.id, account_message_id("ann@example.org", QString("m1@example.org")));
    EXPECT_FALSE(headers.body_loaded);
    EXPECT_TRUE(whole.body_loaded);
    // Until the body is loaded the snippet stands in for it, and body_loaded tells the two apart.
    EXPECT_EQ(headers.body, "first words");
    EXPECT_TRUE(whole.body.contains("The whole text."));
    for (const MailMessage* m : {&headers, &whole}) {
        EXPECT_EQ(m->account, "ann@example.org");
        EXPECT_EQ(m->mailbox, "INBOX");
        EXPECT_EQ(m->uid, 42u);
        EXPECT_EQ(m->uid_validity, 7u);
        EXPECT_TRUE(m->read);
        EXPECT_TRUE(m->starred);
        // The cached date is in seconds and the message's in whole minutes: 1700000000 / 60 gives
        // 28333333, dropping 20 seconds.
        EXPECT_EQ(m->date, 1700000000 / 60);
        EXPECT_EQ(m->message_id, "m1@example.org");
    }
    EXPECT_EQ(headers.to.size(), 2u);
    EXPECT_EQ(headers.in_reply_to, "p@example.org");
    EXPECT_EQ(headers.references, (QStringList{"root@example.org", "p@example.org"}));
    EXPECT_EQ(headers.thread_ref, "root@example.org");

    // Without a Message-ID the place names it, the same in both forms.
    h.message_id.clear();
    const QByteArray bare = "From: a@x\r\nSubject: s\r\n\r\nBody.\r\n";
    EXPECT_EQ(cached_message(h, place).id, cached_message(h, place, bare).id);
    // The fallback id is built from the account, mailbox, UID validity 7 and UID 42, none of which
    // depend on the body.
    EXPECT_EQ(cached_message(h, place).id,
              account_message_id("ann@example.org", std::nullopt, "INBOX", 7, 42));
}

// One pool serves a whole answer: each message must read exactly as it would
// alone, whatever the messages before it held, while the texts they repeat
// are held once.
TEST(CachedMessage, APooledAnswerReadsAsUnpooledAndSharesTheTextsItRepeats) {
    struct Row {
        const char* from;
        const char* to;
        const char* in_reply_to;
        const char* references;
    };
    const std::vector<Row> rows = {
        {"Ann <ann@example.org>", "Me <me@example.org>", "", ""},
        {"Ann <ann@example.org>", "Me <me@example.org>, bob@example.org", "<p@x>", ""},
        // The same References with another In-Reply-To, and none at all.
        {"Bob <bob@example.org>", "me@example.org", "<q@x>", "<root@x> <p@x>"},
        {"Bob <bob@example.org>", "me@example.org", "<r@x>", "<root@x> <p@x>"},
        {"Bob <bob@example.org>", "me@example.org", "<r@x>", ""},
        {"", "Me <me@example.org>", "<p@x>", ""},
        // The name of one is the address of another.
        {"ann@example.org <ann@example.org>", "Ann <me@example.org>", "", "<p@x>"},
    };
    const CachedPlace place{"me@example.org", "INBOX", 7, FolderRole::Inbox};
    TextPool pool;
    std::vector<MailMessage> pooled;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        cache::CachedHeader h;
        h.uid = quint32(i + 1);
        h.from = rows[i].from;
        h.to = rows[i].to;
        h.in_reply_to = rows[i].in_reply_to;
        h.references = rows[i].references;
        h.message_id = QString("<m%1@example.org>").arg(i);
        // The same pool goes into each call, so later rows meet whatever the earlier ones left in
        // it; the call below without a pool gives the reference result.
        pooled.push_back(cached_message(h, place, std::nullopt, &pool));
        const MailMessage alone = cached_message(h, place);
        EXPECT_EQ(pooled.back(), alone) << "row " << i;
        EXPECT_EQ(pooled.back().references, alone.references) << "row " << i;
    }
    // isSharedWith is true only when both values use the same memory, which equality would not
    // show. The To texts of rows 0 and 1 differ as a whole, so the sharing has to happen per
    // address.
    EXPECT_TRUE(pooled[0].to[0].email.isSharedWith(pooled[1].to[0].email));
    EXPECT_TRUE(pooled[0].from.email.isSharedWith(pooled[1].from.email));
    // Rows 2 and 3 differ in In-Reply-To but repeat their References, so they must share the whole
    // list.
    EXPECT_TRUE(pooled[2].references.isSharedWith(pooled[3].references));
}

TEST(ConnectBackoff, WaitsDoublingFromOneSecondToAMinuteAndForgetsOnSuccess) {
    using namespace std::chrono_literals;
    ConnectBackoff backoff;
    // Times are passed in rather than read from a clock, so the test covers minutes of waiting
    // without sleeping.
    const auto t0 = ConnectBackoff::Clock::time_point{} + 1000s;
    EXPECT_FALSE(backoff.waiting(t0));
    // Each wait doubles the one before until 64 would pass the limit, which holds it at 60.
    const std::vector<std::chrono::seconds> waits = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
    auto now = t0;
    for (const auto wait : waits) {
        backoff.failed("connection refused", now);
        // While the wait lasts, the answer is the text of the last failure. The end is exclusive:
        // after a failure at 1000 s with a 1 s wait, 1000.999 s still waits and 1001 s does not.
        EXPECT_EQ(backoff.waiting(now + wait - 1ms), "connection refused") << wait.count();
        EXPECT_FALSE(backoff.waiting(now + wait)) << wait.count();
        // The next failure comes just as the wait ends, so the second one falls at 1001 s and
        // holds until 1003 s.
        now += wait;
    }
    backoff.succeeded();
    EXPECT_FALSE(backoff.waiting(now));
    // Success has reset the doubling: this failure waits one second again, not sixty.
    backoff.failed("again", now);
    EXPECT_TRUE(backoff.waiting(now + 999ms));
    EXPECT_FALSE(backoff.waiting(now + 1s));
}
