// The IMAP response parser: the same responses however the bytes are split,
// and bounded memory whatever a server sends.
#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QDateTime>

#include "protocol/imap/fetch_response.h"
#include "protocol/imap/response_parser.h"

using namespace mail::imap;

namespace {

// Turns a value into text that keeps its kind: the atom 12 becomes "a:12" and the string 12
// becomes "s:12", so mixing up the two shows in a comparison. A skipped literal has only its
// announced size to show.
QByteArray describe(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Nil:
            return "NIL";
        case Value::Kind::Atom:
            return "a:" + v.text;
        case Value::Kind::String:
            return v.skipped ? "skipped:" + QByteArray::number(v.literal_size) : "s:" + v.text;
        case Value::Kind::List: {
            QByteArray out = "(";
            // Each item is followed by a space, the last one included, which is why the expected
            // texts below end in " )" while an empty list is "()".
            for (const Value& item : v.items)
                out += describe(item) + ' ';
            return out + ')';
        }
    }
    return {};
}

QByteArray describe(const Response& r) {
    // Untagged data has no tag, status or text, so its line starts with the kind and three empty
    // fields: "* 2 FETCH" begins as "0||||a:2|a:FETCH".
    QByteArray out = QByteArray::number(int(r.kind)) + '|' + r.tag + '|' + r.status + '|' + r.text;
    for (const Value& item : r.items)
        out += '|' + describe(item);
    return out;
}

// Every response of bytes fed in pieces cut at the given offsets, then the
// error text when the stream ended in one.
QByteArrayList parse(const QByteArray& bytes, const std::vector<qsizetype>& cuts,
                     qsizetype literal_limit = ResponseParser::kMaxLiteral) {
    ResponseParser parser;
    parser.set_literal_limit(literal_limit);
    QByteArrayList out;
    qsizetype from = 0;
    // Takes every response that is ready. An empty value means that more bytes are needed and
    // returns true; an error is recorded and returns false, which ends the feeding, so an error
    // can only be the last entry.
    auto drain = [&] {
        for (;;) {
            auto next = parser.next();
            if (!next.ok()) {
                out << "error: " + next.error().toUtf8();
                return false;
            }
            if (!next.value()) return true;
            out << describe(*next.value());
        }
    };
    std::vector<qsizetype> ends = cuts;
    // The end of the stream is the final cut, so the bytes after the last given offset are fed
    // too. With no cuts at all, everything goes in as one piece. The offsets must be in ascending
    // order.
    ends.push_back(bytes.size());
    for (const qsizetype end : ends) {
        parser.feed(bytes.mid(from, end - from));
        from = end;
        if (!drain()) break;
    }
    return out;
}

// For example, a piece of 3 and a size of 10 give cuts at 3, 6 and 9. A piece as large as the
// stream gives none, and a piece of 0 would make the loop endless.
std::vector<qsizetype> every(qsizetype piece, qsizetype size) {
    std::vector<qsizetype> cuts;
    for (qsizetype at = piece; at < size; at += piece)
        cuts.push_back(at);
    return cuts;
}

// Packs the awkward forms into one stream. The blank line yields no response. The 11 bytes after
// {11} hold a line end and brackets that must be taken as data, and the five bytes after {5+} look
// like a literal header themselves. There is also an empty literal, one with a leading ~, and a
// quoted string with escapes.
const QByteArray kStream =
    "* OK [CAPABILITY IMAP4rev1 MOVE] ready\r\n"
    "\r\n"
    "+ go ahead\r\n"
    "* LIST (\\HasNoChildren) \"/\" \"Sent Items\"\r\n"
    "* SEARCH 3 1 2\r\n"
    "* 2 FETCH (UID 12 FLAGS (\\Seen \\Flagged) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" "
    "BODY[] {11}\r\nhello\r\n)(x) BODY[1] {0}\r\n BODY[2] ~{3}\r\nabc)\r\n"
    "* 3 FETCH (BODY[HEADER.FIELDS (DATE SUBJECT)] \"q\\\"x\\\\\" UID 13 X {5+}\r\n{5}\r\n)\r\n"
    "* 4 FETCH (BODY[] {40}\r\n0123456789012345678901234567890123456789 UID 4)\r\n"
    "m1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n";

}  // namespace

// One cut anywhere, or pieces of any size: the parser resumes cleanly, and a
// literal over the keep limit (the 40 bytes) is skipped the same way each time.
TEST(ImapResponseParser, SameResponsesAtEverySplitPoint) {
    const QByteArrayList whole = parse(kStream, {}, 20);
    ASSERT_EQ(whole.size(), 8) << whole.join("\n").toStdString();
    EXPECT_EQ(whole[4],
              "0||||a:2|a:FETCH|(a:UID a:12 a:FLAGS (a:\\Seen a:\\Flagged ) a:INTERNALDATE "
              "s:17-Jul-1996 02:44:25 -0700 a:BODY[] s:hello\r\n)(x) a:BODY[1] s: "
              "a:BODY[2] s:abc )");
    // The section in square brackets stays one atom in spite of its space and parentheses, and the
    // quoted string loses its backslash escapes.
    EXPECT_EQ(whole[5],
              "0||||a:3|a:FETCH|(a:BODY[HEADER.FIELDS (DATE SUBJECT)] s:q\"x\\ a:UID "
              "a:13 a:X s:{5}\r\n )");
    // With a limit of 20 the 40 bytes are read past, but their size is kept and the UID after them
    // is still parsed.
    EXPECT_EQ(whole[6], "0||||a:4|a:FETCH|(a:BODY[] skipped:40 a:UID a:4 )");
    // Some of these cuts fall between \r and \n, inside a literal's header or in the middle of its
    // data, where a parser that forgot its state would go wrong.
    for (qsizetype cut = 1; cut < kStream.size(); ++cut)
        ASSERT_EQ(parse(kStream, {cut}, 20), whole) << cut;
    for (const qsizetype piece : {1, 2, 3, 7, 64})
        ASSERT_EQ(parse(kStream, every(piece, kStream.size()), 20), whole) << piece;
}

// A finished line over the limit is refused whether it came whole or in pieces.
// The client takes the capabilities after sign-in from the code in LOGIN's
// tagged OK: the parser must hand that code over whole, as text.
TEST(ImapResponseParser, TaggedOkKeepsItsCapabilityCode) {
    const QByteArray ok = "m2 OK [CAPABILITY IMAP4rev1 SPECIAL-USE LIST-STATUS] Logged in\r\n";
    const QByteArrayList whole = parse(ok, {});
    ASSERT_EQ(whole.size(), 1);
    EXPECT_EQ(whole[0], "1|m2|OK|[CAPABILITY IMAP4rev1 SPECIAL-USE LIST-STATUS] Logged in");
    for (qsizetype cut = 1; cut < ok.size(); ++cut)
        ASSERT_EQ(parse(ok, {cut}), whole) << cut;
}

// A finished line over the limit is refused whether it came whole or in pieces.
TEST(ImapResponseParser, LineLimitHoldsForEverySplit) {
    const QByteArray line = "* SEARCH " + QByteArray(ResponseParser::kMaxLine, '1') + "\r\n";
    // The prefix has 9 bytes and the line end 2, so this line is 9 bytes shorter than kMaxLine,
    // while the one above is 11 bytes longer.
    const QByteArray fits = "* SEARCH " + QByteArray(ResponseParser::kMaxLine - 20, '1') + "\r\n";
    // A piece as long as the whole line produces no cuts, which is the case where everything
    // arrives at once.
    for (const qsizetype piece : {line.size(), qsizetype(64 * 1024), qsizetype(1000)}) {
        const QByteArrayList refused = parse(line, every(piece, line.size()));
        ASSERT_EQ(refused.size(), 1) << piece;
        EXPECT_EQ(refused[0], "error: server response line is too long");
        EXPECT_EQ(parse(fits, every(piece, fits.size())).size(), 1);
        EXPECT_FALSE(parse(fits, every(piece, fits.size()))[0].startsWith("error"));
    }
}

// A FETCH response with a line past the limit (one message's flood of flags)
// is read past to its end and delivered marked, with the UID wherever it
// stood; the stream stays in step for the responses after it.
TEST(ImapResponseParser, OversizedFetchLineSkipsOnlyItsMessage) {
    QByteArray flood = "(\\Seen";
    // Grows until the flag list alone is longer than the line limit, so the line is too long
    // wherever the list is placed in it.
    while (flood.size() <= ResponseParser::kMaxLine)
        flood += " \\f" + QByteArray::number(flood.size());
    flood += ")";
    // Two ordinary responses follow each flood. If the parser lost its place while skipping, they
    // would come out wrong or not at all.
    const QByteArray after = "* 3 FETCH (UID 13 FLAGS ())\r\nm1 OK done\r\n";
    // Apart from the UID, what survives is what was complete before the long line began. A body
    // that follows the flood is dropped, while "hello" in the third case had already been read as
    // a literal. Without a UID the list comes out empty, but the response is still delivered.
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray described;
    } cases[] = {
        {"UID before the flood", "* 2 FETCH (UID 12 FLAGS " + flood + " BODY[] {5}\r\nhello)\r\n",
         "0||||a:2|a:FETCH|(a:UID a:12 )"},
        {"UID after the flood", "* 2 FETCH (FLAGS " + flood + " UID 12 BODY[] {5}\r\nhello)\r\n",
         "0||||a:2|a:FETCH|(a:UID a:12 )"},
        {"flood after a literal", "* 2 FETCH (UID 12 BODY[] {5}\r\nhello FLAGS " + flood + ")\r\n",
         "0||||a:2|a:FETCH|(a:UID a:12 a:BODY[] s:hello )"},
        {"no UID at all", "* 2 FETCH (FLAGS " + flood + ")\r\n", "0||||a:2|a:FETCH|()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.bytes + after;
        for (const qsizetype piece : {bytes.size(), qsizetype(64 * 1024), qsizetype(1000)}) {
            ResponseParser parser;
            QByteArrayList out;
            for (qsizetype at = 0; at < bytes.size(); at += piece) {
                parser.feed(bytes.mid(at, piece));
                for (auto next = parser.next(); next.ok() && next.value(); next = parser.next())
                    out << describe(*next.value()) + " skipped=" +
                               QByteArray(next.value()->skipped_bytes > 0 ? "yes" : "no");
            }
            ASSERT_TRUE(parser.next().ok()) << piece;
            // The inner loop stops at an error as well as when more bytes are needed, so the count
            // shows that all three responses came through.
            ASSERT_EQ(out.size(), 3) << piece << out.join("\n").left(300).toStdString();
            EXPECT_EQ(out[0], c.described + " skipped=yes") << piece;
            EXPECT_EQ(out[1], "0||||a:3|a:FETCH|(a:UID a:13 a:FLAGS () ) skipped=no") << piece;
            EXPECT_EQ(out[2], "1|m1|OK|done skipped=no") << piece;
        }
    }
}

// The oversized literal is refused from its announced size, before any of its data arrives. In the
// "{5} trailing" case the number is fine, but a literal's header has to end its line.
TEST(ImapResponseParser, MalformedOrEndlessInputIsAnError) {
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"* 1 FETCH (BODY[] {999999999999}\r\n", "server literal is too large"},
        {"* 1 FETCH " + QByteArray(100, '(') + "\r\n", "server response is nested too deeply"},
        {"* 1 FETCH (\"unterminated\r\n", "quoted string runs past the end of the line"},
        {"* 1 FETCH (BODY[] {x}\r\n", "malformed literal in server response"},
        {"* 1 FETCH (BODY[] {5} trailing\r\n", "malformed literal in server response"},
        {"* 1 FETCH (UID 1\r\n", "server response ends inside a list"},
    };
    for (const auto& [bytes, error] : cases) {
        const QByteArrayList out = parse(bytes, {});
        // The error must be the only entry, so nothing of the broken response is handed out before
        // it.
        ASSERT_EQ(out.size(), 1) << bytes.left(30).toStdString();
        EXPECT_EQ(out[0], "error: " + error);
    }
    EXPECT_TRUE(parse("* 1 FETCH (BODY[] {5}\r\nab", {}).isEmpty());  // incomplete, not wrong
}

// A flood of flags keeps only the first items of the list; what follows it is intact.
TEST(ImapResponseParser, ListItemsAreCapped) {
    QByteArray flood = "* 1 FETCH (FLAGS (\\Seen";
    // Each round adds two items, a flag and a nested list, making 10001 in all with \Seen. The
    // nested lists check that whole lists past the cap are dropped without upsetting the bracket
    // count.
    for (int i = 0; i < 5000; ++i)
        flood += " \\f" + QByteArray::number(i) + " (nested list)";
    flood += ") UID 7)\r\n";
    ResponseParser parser;
    parser.feed(flood);
    auto next = parser.next();
    ASSERT_TRUE(next.ok() && next.value());
    // Items 0 and 1 are the number and FETCH, so item 2 is the attribute list. It must hold four
    // entries: FLAGS, its capped list, UID and 7.
    const std::vector<Value>& attributes = next.value()->items[2].items;
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[1].items.size(), size_t(ResponseParser::kMaxListItems));
    EXPECT_TRUE(attributes[1].items[0].is_atom("\\Seen"));
    EXPECT_EQ(attributes[3].text, "7");
}

// Many literals in one response: past the budget they are read over, not kept.
TEST(ImapResponseParser, OneResponseKeepsNoMoreThanItsBudget) {
    const qsizetype mb = 1024 * 1024;
    // Eight more literals than the budget could hold at 1 MiB each, so at least eight must be
    // skipped whatever the budget's exact value.
    const int count = int(ResponseParser::kMaxResponse / mb) + 8;
    ResponseParser parser;
    parser.feed("* 1 FETCH (UID 1");
    const QByteArray junk(mb, 'x');
    for (int i = 0; i < count; ++i) {
        parser.feed(" BODY[" + QByteArray::number(i) + "] {" + QByteArray::number(mb) + "}\r\n");
        parser.feed(junk);
    }
    parser.feed(")\r\n* 2 EXISTS\r\n");
    auto first = parser.next();
    ASSERT_TRUE(first.ok() && first.value());
    qsizetype kept = 0, skipped = 0;
    for (const Value& v : first.value()->items[2].items) {
        kept += v.text.size();
        skipped += v.skipped ? 1 : 0;
    }
    EXPECT_LE(kept, ResponseParser::kMaxResponse);
    EXPECT_GE(skipped, 8);
    // The response after the large one must parse as usual, which shows that the skipped literals
    // were read to their exact ends.
    auto second = parser.next();
    ASSERT_TRUE(second.ok() && second.value());
    EXPECT_TRUE(second.value()->items[1].is_atom("EXISTS"));
}

// Millions of tiny tokens cost memory out of proportion to their bytes: the
// response budget counts each one.
TEST(ImapResponseParser, TokenFloodIsRefused) {
    ResponseParser parser;
    parser.feed("* SEARCH");
    QByteArray line;
    for (int i = 0; i < 100000; ++i)
        line += " 1";
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        // The empty literal ends the line but not the response, so the tokens of every round add
        // up in a single response. Each round brings 100000 of them in about 200 KB, and 200
        // rounds would reach 20 million.
        parser.feed(line + " {0}\r\n");
        // An unfinished response is not an error, so ok() stays true until the parser gives up.
        // The loop then stops at once and feeds no more.
        refused = !parser.next().ok();
    }
    EXPECT_TRUE(refused);
}

// INTERNALDATE is read in place for speed; the reading must agree with Qt's
// own arithmetic on every layout a server writes, and still refuse nonsense.
TEST(ImapInternalDate, ReadInPlaceAgreesWithQtAndRefusesNonsense) {
    using mail::imap::internal_date_seconds;
    struct Case {
        const char* text;
        const char* utc;  // nullptr: refused
    };
    for (const Case& c : {
             Case{"17-Jul-1996 02:44:25 -0700", "1996-07-17T09:44:25Z"},
             Case{" 7-jul-1996 02:44:25 +0000", "1996-07-07T02:44:25Z"},
             Case{"7-Jul-1996 02:44:25 +0130", "1996-07-07T01:14:25Z"},
             Case{"01-Jan-1970 00:30:00 +0100", "1969-12-31T23:30:00Z"},
             Case{"29-Feb-2024 23:59:59 -1200", "2024-03-01T11:59:59Z"},
             Case{"  2-Jan-2024   10:00:00  +0000 ", "2024-01-02T10:00:00Z"},  // odd spacing
             Case{"29-Feb-2023 10:00:00 +0000", nullptr},
             Case{"31-Foo-1996 02:44:25 -0700", nullptr},
             Case{"17-Jul-1996 24:44:25 -0700", nullptr},
             Case{"17-Jul-1996 02:44:25 *0700", nullptr},
             Case{"17-Jul-1996 02:4x:25 -0700", nullptr},
             Case{"17-Jul-1996", nullptr},
             Case{"", nullptr},
         }) {
        SCOPED_TRACE(c.text);
        const auto seconds = internal_date_seconds(c.text);
        if (!c.utc) {
            EXPECT_FALSE(seconds);
            continue;
        }
        ASSERT_TRUE(seconds);
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC).toString(Qt::ISODate), c.utc);
        EXPECT_EQ(mail::imap::parse_internal_date(c.text)->toSecsSinceEpoch(), *seconds);
    }
}
