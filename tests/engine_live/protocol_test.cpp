// The IMAP response parser, command writer and the pieces of the live backend
// that need no server.
#include <gtest/gtest.h>

#include "accounts/connection_error.h"
#include "engine/live/live_backend_imap.h"
#include "engine/live/live_backend_mutations.h"
#include "protocol/imap/client.h"
#include "protocol/imap/command.h"
#include "protocol/imap/response_parser.h"

using namespace mail;
using namespace mail::imap;

namespace {

// Feeds the bytes in pieces of the given size and takes out every finished response after each
// piece. The last piece may be shorter, as mid() stops at the end.
std::vector<Response> parse_all(const QByteArray& bytes, qsizetype piece) {
    ResponseParser parser;
    std::vector<Response> out;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        parser.feed(bytes.mid(at, piece));
        for (;;) {
            auto next = parser.next();
            EXPECT_TRUE(next.ok()) << next.error().toStdString();
            // No value means that the parser needs more bytes, so the next piece is fed. An error
            // leaves the inner loop too, which keeps a failing parser from being asked forever.
            if (!next.ok() || !next.value()) break;
            out.push_back(*next.value());
        }
    }
    return out;
}

// Eight responses of different shapes. The literal announces {11} bytes, "hello", CRLF and ")(x)",
// or 5 + 2 + 4; its brackets and line break must be taken as content, and only the ")" after it
// closes the list.
const QByteArray kSession =
    "* OK [CAPABILITY IMAP4rev1 MOVE] ready\r\n"
    "+ go ahead\r\n"
    "* LIST (\\HasNoChildren) \"/\" \"Sent Items\"\r\n"
    "* LIST () NIL INBOX\r\n"
    "* SEARCH 3 1 2\r\n"
    "* 2 FETCH (UID 12 FLAGS (\\Seen \\Flagged) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" "
    "BODY[] {11}\r\nhello\r\n)(x))\r\n"
    "* 3 FETCH (BODY[HEADER.FIELDS (DATE SUBJECT)] \"q\\\"x\\\\\" UID 13)\r\n"
    "m1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n";

}  // namespace

// Any split of the stream gives the same responses: the parser resumes cleanly.
TEST(ImapParser, SameResponsesWhateverTheSplit) {
    // Size 1 cuts through every CRLF, quoted string and literal, while 4096 is more than the whole
    // session and delivers it at once.
    for (qsizetype piece : {1, 2, 3, 7, 64, 4096}) {
        auto r = parse_all(kSession, piece);
        ASSERT_EQ(r.size(), 8u) << piece;
        EXPECT_EQ(r[0].status, "OK");
        EXPECT_EQ(r[1].kind, Response::Kind::Continuation);
        EXPECT_EQ(r[1].text, "go ahead");
        EXPECT_EQ(r[2].items[3].text, "Sent Items");
        EXPECT_EQ(r[3].items[2].kind, Value::Kind::Nil);
        EXPECT_EQ(r[3].items[3].text, "INBOX");
        EXPECT_EQ(r[4].items.size(), 4u);
        // Items 0 and 1 are the message number and FETCH; item 2 is the list. It alternates names
        // and values, so four pairs make 8 entries.
        const auto& fetch = r[5].items[2].items;
        ASSERT_EQ(fetch.size(), 8u);
        EXPECT_EQ(fetch[6].text, "BODY[]");
        EXPECT_EQ(fetch[7].text, "hello\r\n)(x)");  // a literal may hold anything
        const auto& partial = r[6].items[2].items;
        // The section with its spaces and brackets stays part of one name; split at the spaces, it
        // would shift every value after it.
        EXPECT_EQ(partial[0].text, "BODY[HEADER.FIELDS (DATE SUBJECT)]");
        EXPECT_EQ(partial[1].text, "q\"x\\");
        EXPECT_EQ(r[7].tag, "m1");
        EXPECT_EQ(r[7].status, "NO");
    }
}

TEST(ImapParser, RefusesWhatWouldExhaustMemory) {
    struct Case {
        QByteArray bytes;
        bool error;
    };
    // The first size must be refused from the announced number alone, before any content arrives.
    // The third case has 2 of its 5 bytes, so next() must succeed without a value: waiting is not
    // an error.
    const Case cases[] = {
        {"* 1 FETCH (BODY[] {999999999999}\r\n", true},
        {"* 1 FETCH " + QByteArray(100, '(') + "\r\n", true},
        {"* 1 FETCH (BODY[] {5}\r\nab", false},  // incomplete, not wrong
        {"* 1 FETCH (\"unterminated\r\n", true},
        {"* 1 FETCH (BODY[] {x}\r\n", true},
    };
    for (const Case& c : cases) {
        ResponseParser parser;
        parser.feed(c.bytes);
        auto next = parser.next();
        EXPECT_EQ(!next.ok(), c.error) << c.bytes.left(40).toStdString();
        if (next.ok()) {
            EXPECT_FALSE(next.value().has_value());
        }
    }
    // A line that never ends must not be buffered without limit. The parser may choose its own
    // bound, but has to refuse by the tenth 1 MiB piece.
    ResponseParser endless;
    QByteArray chunk(1024 * 1024, 'a');
    bool refused = false;
    for (int i = 0; i < 10 && !refused; ++i) {
        endless.feed(chunk);
        refused = !endless.next().ok();
    }
    EXPECT_TRUE(refused);
}

// Arguments never change the command's shape: quoted when exact, else a literal.
TEST(ImapCommand, StringsAreQuotedOrSentAsLiterals) {
    struct Case {
        QByteArray text;
        std::vector<QByteArray> parts;
    };
    // Each part is a stretch to send before waiting for the server's go-ahead, so a literal splits
    // the command after its length. The length counts bytes: 1 + 2 + 15 = 18 for the text with the
    // line break, and 5 for "café", whose last letter takes two.
    const Case cases[] = {
        {"plain", {"X \"plain\"\r\n"}},
        {"a\"b\\c", {"X \"a\\\"b\\\\c\"\r\n"}},
        {"", {"X \"\"\r\n"}},
        {"x\r\nA1 DELETE INBOX", {"X {18}\r\n", "x\r\nA1 DELETE INBOX\r\n"}},
        {"caf\xc3\xa9", {"X {5}\r\n", "caf\xc3\xa9\r\n"}},
    };
    for (const Case& c : cases) {
        auto command = CommandBuilder("X").string(c.text).build();
        ASSERT_TRUE(command.ok());
        EXPECT_EQ(command.value().parts, c.parts) << c.text.toStdString();
    }
    // A zero byte fits neither form, so build() fails. The explicit 3 keeps the byte in the
    // argument.
    EXPECT_FALSE(CommandBuilder("X").string(QByteArray("a\0b", 3)).build().ok());
}

TEST(ImapCommand, MessageIdSearchCannotBeMisread) {
    auto plain = message_id_search("<a\"b@example.org>");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value().parts,
              std::vector<QByteArray>{"UID SEARCH HEADER MESSAGE-ID \"<a\\\"b@example.org>\"\r\n"});
    // The line break forces a literal of 3 + 2 + 10 = 15 bytes, so "A9 EXPUNGE" arrives as search
    // text and not as a second command.
    auto injected = message_id_search("<x>\r\nA9 EXPUNGE");
    ASSERT_TRUE(injected.ok());
    ASSERT_EQ(injected.value().parts.size(), 2u);
    EXPECT_EQ(injected.value().parts[0], "UID SEARCH HEADER MESSAGE-ID {15}\r\n");
    auto eight_bit = message_id_search(QString::fromUtf8("<caf\xc3\xa9@x>"));
    ASSERT_TRUE(eight_bit.ok());
    EXPECT_TRUE(eight_bit.value().parts[0].startsWith("UID SEARCH CHARSET UTF-8 HEADER"));
    EXPECT_FALSE(message_id_search(QString("<a") + QChar(0) + "b>").ok());
}

TEST(LiveImap, FetchSetIsTheFiftyHighestDescending) {
    EXPECT_EQ(fetch_set({2, 3, 1}), "3,2,1");
    std::vector<quint32> many;
    for (quint32 i = 120; i >= 1; --i)
        many.push_back(i);
    const QByteArray set = fetch_set(many);
    EXPECT_TRUE(set.startsWith("120,119,"));
    // Fifty numbers down from 120 end at 71, as 120 - 50 + 1 = 71.
    EXPECT_TRUE(set.endsWith(",72,71"));
    EXPECT_EQ(set.count(',') + 1, 50);
}

TEST(LiveImap, InternalDateIsUtc) {
    // The day may be padded with a space. An offset of -0700 means seven hours behind UTC, so
    // 02:44:25 becomes 09:44:25.
    auto d = parse_internal_date(" 7-Jul-1996 02:44:25 -0700");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->toString(Qt::ISODate), "1996-07-07T09:44:25Z");
    EXPECT_FALSE(parse_internal_date("31-Foo-1996 02:44:25 -0700"));
    EXPECT_FALSE(parse_internal_date("garbage"));
}

TEST(LiveImap, FolderTableAndBlankHost) {
    // Starred has no mailbox of its own: it is the inbox narrowed to flagged messages.
    EXPECT_EQ(folder_mailbox(FolderRole::Starred).mailbox, "INBOX");
    EXPECT_EQ(folder_mailbox(FolderRole::Starred).criteria, "FLAGGED");
    EXPECT_EQ(folder_mailbox(FolderRole::Junk).mailbox, "Junk");
    StoredConfig config;
    config.imap_host = "   ";
    auto session = imap_session(config, PasswordCredentials{"a", "b"}, {});
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error(), "no IMAP host");
    config.imap_host = "bad host";
    EXPECT_TRUE(imap_session(config, PasswordCredentials{"a", "b"}, {})
                    .error()
                    .startsWith("invalid IMAP host name: "));
}

TEST(ConnectionError, Classified) {
    // Several inputs share words, such as "failed" and "host", yet need different sentences: a
    // host name mismatch is a certificate error, a failed lookup an address error. Text that fits
    // no class is kept behind "connection failed: ", so nothing is lost.
    const std::pair<const char*, const char*> cases[] = {
        {"LOGIN failed: NO [AUTHENTICATIONFAILED] Authentication failed.",
         "authentication failed — check the username and password"},
        {"TLS handshake failed: The host name did not match",
         "TLS/certificate error — the server's certificate wasn't trusted"},
        {"Connection refused", "connection refused — check the host and port"},
        {"the server timed out (no answer in 120 seconds)",
         "connection timed out — the server didn't respond"},
        {"DNS lookup failed: Host not found", "host not found — check the server address"},
        {"Network is unreachable", "network unreachable — check your connection"},
        {"Weird Thing", "connection failed: Weird Thing"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(classify_connection_error(in), out) << in;
}

// locate_uid compares this with the wanted id, so "1@x" never matches "21@x".
TEST(LiveImap, MessageIdIsReadExactlyFromTheHeader) {
    // The header name matches in any case, and folding, outer spaces and angle brackets are
    // dropped. An id in another header, such as Subject, does not count and gives an empty result.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"Message-ID: <1@x>\r\n\r\n", "1@x"},
        {"message-id:   <21@x>  \r\n\r\n", "21@x"},
        {"MESSAGE-ID:\r\n <folded@x>\r\n\r\n", "folded@x"},
        {"Message-ID: bare@x\r\n", "bare@x"},
        {"Subject: <1@x>\r\n\r\n", ""},
        {"", ""},
    };
    for (const auto& [header, id] : cases)
        EXPECT_EQ(header_message_id(header), id) << header.toStdString();
}
