// The header sync reads the header fields themselves where it used to read the
// server's ENVELOPE: both answers must give the very row the cache keeps, and
// that row must say what a strict second reader (Python's email) reads.
#include <gtest/gtest.h>

#include <random>

#include "engine/sync/header_fields.h"
#include "engine/sync/synced_message.h"
#include "protocol/imap/response_parser.h"
#include "sync_support.h"

using namespace mail;
using namespace synctest;

namespace {

std::string text(const QString& s) {
    return s.toStdString();
}

// The plain lists read in place must read exactly as GMime reads them, and
// whatever is not plain must still reach GMime.
TEST(SyncHeaderFields, PlainAddressListsReadAsGMimeReadsThem) {
    const char* const cases[] = {
        "a@example.org",
        "Reader <reader@example.org>",
        "Sender 12 <sender12@example.org>, plain@example.org,Other <o@example.org>",
        "\"Doe, Jane\" <jane@example.org>",
        "\"\" <empty-name@example.org>",
        "\"  padded  name \" <p@example.org>",
        "   spaced@example.org   ,  Name   <n@example.org>  ",
        "Name<n@example.org>",
        "<bare@example.org>",
        "first.last+tag@sub.example.org",
        "O'Brien <ob@example.org>",
        "x{y}z|~ <x@example.org>",
        // Not plain: each must still come out as GMime reads it.
        "J. Random Hacker <jrh@example.org>",
        "bob@example.org (Bob)",
        "Team: a@example.org, b@example.org;",
        "undisclosed-recipients:;",
        "\"A \\\"quoted\\\" one\" <q@example.org>",
        "=?utf-8?q?J=C3=B6rg?= <j@example.org>",
        "a@b@example.org",
        ".dot@example.org",
        "dot.@example.org",
        "two..dots@example.org",
        "no-at-sign",
        "a@example.org,,b@example.org",
        "a@example.org,",
        "Name <>",
        "Name <n@example.org",
        "\"unclosed <u@example.org>",
        "Tab\tName <t@example.org>",
        "",
        "   ",
    };
    for (const char* c : cases) {
        EXPECT_EQ(text(sync::address_text(c)), text(sync::gmime_address_text(c))) << c;
    }
    // Random lists from the characters the plain reader looks at.
    std::mt19937 random(26);
    const QByteArray alphabet = "ab.@ <>,\"'(\\:;=?x";
    for (int i = 0; i < 20000; ++i) {
        QByteArray raw;
        const int length = std::uniform_int_distribution(1, 24)(random);
        for (int j = 0; j < length; ++j) {
            raw +=
                alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random)];
        }
        ASSERT_EQ(text(sync::address_text(raw)), text(sync::gmime_address_text(raw)))
            << raw.constData();
    }
}

// Fields found by name in any case, folded lines joined, the first of a name
// kept, a field that only starts like a wanted one passed over.
TEST(SyncHeaderFields, FieldsAreFoundUnfoldedAndFirstOfANameCounts) {
    const auto f = sync::header_fields(
        "subject: First\r\n  folded\r\nSubject: Second\r\nFrom-Me: x@y\r\nFROM :a@b\r\n"
        "References: <r1@x>\r\n\t<r2@x>\r\nno colon here\r\nTo:\r\n\r\n");
    EXPECT_EQ(f.subject, "First folded");
    EXPECT_EQ(f.from, "a@b");
    EXPECT_EQ(f.references, "<r1@x>\t<r2@x>");  // spaced out when stored
    EXPECT_TRUE(!f.to.isNull() && f.to.isEmpty());
    EXPECT_TRUE(f.cc.isNull());
}

std::optional<sync::SyncedMessage> answer(const QByteArray& bytes) {
    imap::ResponseParser parser;
    parser.feed(bytes);
    auto next = parser.next();
    if (!next || !next.value()) return std::nullopt;
    return sync::synced_message(*next.value());
}

// Only a block of the whole field list stands for an ENVELOPE: one of
// References alone (as older requests asked) must not make a message without
// subject or sender count as read; NIL for the block is a message without
// these fields; with both, the ENVELOPE's values stand.
TEST(SyncHeaderFields, OnlyTheWholeFieldListStandsForAnEnvelope) {
    const QByteArray block = "Subject: From fields\r\nFrom: A <a@x.org>\r\n\r\n";
    const QByteArray sized = "{" + QByteArray::number(block.size()) + "}\r\n" + block;
    const QByteArray whole =
        "BODY[HEADER.FIELDS (DATE SUBJECT FROM TO CC IN-REPLY-TO "
        "MESSAGE-ID REFERENCES)]";
    auto m = answer("* 1 FETCH (UID 3 FLAGS () " + whole + " " + sized + ")\r\n");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->has_envelope);
    EXPECT_EQ(text(m->header.subject), "From fields");
    EXPECT_EQ(text(m->header.from), "A <a@x.org>");

    m = answer("* 1 FETCH (UID 3 FLAGS () BODY[HEADER.FIELDS (REFERENCES)] " + sized + ")\r\n");
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->has_envelope);
    EXPECT_TRUE(m->header.subject.isEmpty());

    m = answer("* 1 FETCH (UID 3 FLAGS () " + whole + " NIL)\r\n");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->has_envelope);
    EXPECT_TRUE(m->header.from.isEmpty());

    m = answer("* 1 FETCH (UID 3 FLAGS () " + whole + " " + sized +
               " ENVELOPE (NIL \"From envelope\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(text(m->header.subject), "From envelope");
}

QString people(const QJsonArray& list) {
    QStringList out;
    for (const QJsonValue& v : list) {
        const QString name = v.toArray().at(0).toString(), addr = v.toArray().at(1).toString();
        out << (name.isEmpty() ? addr : name + " <" + addr + ">");
    }
    return out.join(", ");
}

std::map<quint32, cache::CachedHeader> fetched(imap::Client& client, const QByteArray& items) {
    std::map<quint32, cache::CachedHeader> out;
    auto status = client.uid_fetch_each(
        "1:*", items,
        [&](imap::Response& r) {
            auto m = sync::synced_message(r);
            ASSERT_TRUE(m && m->has_envelope && m->has_flags);
            out[m->header.uid] = m->header;
        },
        1 << 20);
    EXPECT_TRUE(status.ok()) << status.error().toStdString();
    return out;
}

void expect_same_fields(const cache::CachedHeader& a, const cache::CachedHeader& b) {
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(text(a.subject), text(b.subject));
    EXPECT_EQ(text(a.from), text(b.from));
    EXPECT_EQ(text(a.to), text(b.to));
    EXPECT_EQ(text(a.cc), text(b.cc));
    EXPECT_EQ(text(a.message_id), text(b.message_id));
    EXPECT_EQ(text(a.in_reply_to), text(b.in_reply_to));
    EXPECT_EQ(text(a.references), text(b.references));
    EXPECT_EQ(text(a.flags), text(b.flags));
    EXPECT_EQ(a.internal_date, b.internal_date);
    EXPECT_EQ(a.size, b.size);
}

}  // namespace

// Every message of a varied corpus: the ENVELOPE answer (older paths, scripted
// servers) and the header fields' answer give the same header, the rows both
// sync paths store (headers only, and whole messages) are that header, and it
// agrees with Python's reading.
TEST(SyncHeaderFields, EnvelopeAndHeaderFieldsAnswersStoreTheSameRow) {
    REQUIRE_DOVECOT();
    const quint16 port = peers::env("MAIL_TEST_IMAP_PORT").toUShort();
    const QByteArray lines = python(
        {QString(SYNC_TEST_DIR) + "/header_corpus.py", QString::number(port), "sync6", "Fields"});
    std::vector<QJsonObject> strict;
    for (const QByteArray& line : lines.split('\n')) {
        if (!line.isEmpty()) strict.push_back(QJsonDocument::fromJson(line).object());
    }
    ASSERT_GE(strict.size(), 15u);
    auto client = connect(port, "sync6");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->select("Fields").ok());
    const auto by_envelope = fetched(
        *client,
        "(UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODY.PEEK[HEADER.FIELDS (REFERENCES)])");
    const auto by_fields = fetched(*client, sync::header_items(false));
    ASSERT_EQ(by_envelope.size(), strict.size());
    ASSERT_EQ(by_fields.size(), strict.size());

    QTemporaryDir dir;
    sync::SyncOptions headers_only;
    headers_only.newest_with_bodies = 0;
    headers_only.offline_body_budget = 0;
    std::vector<std::vector<cache::CachedHeader>> stored;
    for (const sync::SyncOptions& options : {headers_only, sync::SyncOptions{}}) {
        auto cache = cache::MailCache::open_file(dir.filePath(QString::number(stored.size())));
        ASSERT_TRUE(cache.ok());
        auto run = sync_one(*client, *cache.value(), "Fields", options);
        ASSERT_TRUE(run.ok()) << run.error().toStdString();
        auto page = cache.value()->page("Fields", 0, 1000);
        ASSERT_TRUE(page.ok());
        stored.push_back(page.value());
    }
    EXPECT_EQ(stored[1].size(), strict.size());

    size_t i = 0;
    for (const auto& [uid, envelope] : by_envelope) {
        const QJsonObject& python = strict[i++];
        SCOPED_TRACE(QString("UID %1, subject %2").arg(uid).arg(envelope.subject).toStdString());
        expect_same_fields(by_fields.at(uid), envelope);
        for (const auto& rows : stored) {
            auto row = std::find_if(rows.begin(), rows.end(),
                                    [uid = uid](const auto& h) { return h.uid == uid; });
            ASSERT_NE(row, rows.end());
            expect_same_fields(*row, envelope);
        }
        const QJsonArray differs = python["python_differs"].toArray();
        const auto strictly = [&](const char* field) { return !differs.contains(field); };
        if (strictly("subject")) {
            EXPECT_EQ(text(envelope.subject), text(python["subject"].toString()));
        }
        if (strictly("from")) {
            EXPECT_EQ(text(envelope.from), text(people(python["from"].toArray())));
        }
        if (strictly("to")) {
            EXPECT_EQ(text(envelope.to), text(people(python["to"].toArray())));
        }
        if (strictly("cc")) {
            EXPECT_EQ(text(envelope.cc), text(people(python["cc"].toArray())));
        }
        EXPECT_EQ(text(envelope.message_id), text(python["message_id"].toString()));
        EXPECT_EQ(text(envelope.in_reply_to), text(python["in_reply_to"].toString()));
        if (strictly("date")) {
            EXPECT_EQ(envelope.date, python["date"].toInteger());
        }
    }
}
