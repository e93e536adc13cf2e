// What the client hears while it idles: the same changes and the same end
// however the server's bytes are cut, and nothing taken for a change that is not one.
#include <gtest/gtest.h>

#include "protocol/imap/idle.h"
#include "protocol/imap/response_parser.h"

using namespace mail::imap;

namespace {

using Kind = MailboxEvent::Kind;

// What one run of the stream produced. After a parser error the events heard so far are kept, but
// phase stays Starting because listen returns before copying it, so check failed before trusting
// phase.
struct Heard {
    std::vector<MailboxEvent> events;
    IdleSession::Phase phase = IdleSession::Phase::Starting;
    bool failed = false;
};

// Cuts are ascending offsets into the stream; its end is added as the last one. With cuts {3} a
// stream of 10 bytes is fed as bytes 0-2, then 3-9. Parser and session live across all pieces, so
// state left by a half-read response is what the tests exercise.
Heard listen(const QByteArray& stream, const std::vector<qsizetype>& cuts) {
    ResponseParser parser;
    IdleSession idle("m7");
    Heard heard;
    qsizetype from = 0;
    std::vector<qsizetype> ends = cuts;
    ends.push_back(stream.size());
    for (const qsizetype end : ends) {
        parser.feed(stream.mid(from, end - from));
        from = end;
        // One piece may complete several responses or none, so the parser is drained before the
        // next piece goes in.
        for (;;) {
            auto next = parser.next();
            // Two different empties: no result at all is a parse error and ends the run, while a
            // result holding no response only means that more bytes are needed.
            if (!next) {
                heard.failed = true;
                return heard;
            }
            if (!next.value()) break;
            // Every response goes through the session, even those that yield no event, because the
            // continuation and the tagged answer move its phase.
            if (auto event = idle.take(*next.value())) heard.events.push_back(*event);
        }
    }
    heard.phase = idle.phase();
    return heard;
}

// EXPECT is used since ASSERT cannot return from a function with a value; the empty Response keeps
// a failed parse from being dereferenced.
Response parsed(const QByteArray& line) {
    ResponseParser parser;
    parser.feed(line);
    auto next = parser.next();
    EXPECT_TRUE(next.ok() && next.value().has_value()) << line.toStdString();
    return next.ok() && next.value() ? *next.value() : Response{};
}

// The literal's 6 bytes are "ab" and two line ends, so it contains a blank line that must not end
// the response, and the FLAGS that count come only after it.
const QByteArray kSession =
    "* 3 EXISTS\r\n"  // before the continuation: still news
    "+ idling\r\n"
    "* 4 EXISTS\r\n"
    "* 1 RECENT\r\n"
    "* 2 EXPUNGE\r\n"
    "* 3 FETCH (FLAGS (\\Seen \\Flagged))\r\n"
    "* 3 FETCH (UID 9)\r\n"
    "* VANISHED 5:7\r\n"
    "* VANISHED (EARLIER) 1\r\n"
    "* OK Still here\r\n"
    "* 5 FETCH (UID 10 BODY[HEADER] {6}\r\nab\r\n\r\n FLAGS ())\r\n"
    "m6 OK an older command\r\n"
    "m7 OK IDLE terminated\r\n"
    "* 9 EXISTS\r\n";  // after the end: the next command's business

// Nothing is expected for RECENT, the FETCH without FLAGS, VANISHED (EARLIER), the untagged OK or
// the tagged lines. Vanished carries 0 rather than a message number, as 5:7 names a range. The 9
// EXISTS is missing because the session has ended by then.
const std::vector<MailboxEvent> kHeard = {
    {Kind::Exists, 3}, {Kind::Exists, 4},   {Kind::Expunge, 2},
    {Kind::Flags, 3},  {Kind::Vanished, 0}, {Kind::Flags, 5},
};

}  // namespace

TEST(ImapIdle, EveryCutOfTheSessionHearsTheSameChanges) {
    // Both ends are included on purpose: cut 0 feeds an empty first piece and cut size() an empty
    // last one, and neither may disturb the parser.
    for (qsizetype cut = 0; cut <= kSession.size(); ++cut) {
        const Heard heard = listen(kSession, {cut});
        ASSERT_FALSE(heard.failed) << cut;
        EXPECT_EQ(heard.events, kHeard) << cut;
        EXPECT_EQ(heard.phase, IdleSession::Phase::Ended) << cut;
    }
    std::vector<qsizetype> bytewise;
    // Cuts at 1 to size - 1 make every piece exactly one byte long.
    for (qsizetype i = 1; i < kSession.size(); ++i)
        bytewise.push_back(i);
    EXPECT_EQ(listen(kSession, bytewise).events, kHeard);
}

TEST(ImapIdle, OnlyRealChangesCount) {
    // Zero is a valid count for EXISTS but no valid message number for EXPUNGE or FETCH.
    // 4294967295 is the largest 32-bit value; one more must give no event rather than wrap round
    // to 0.
    const std::pair<QByteArray, std::optional<MailboxEvent>> cases[] = {
        {"* 0 EXISTS\r\n", MailboxEvent{Kind::Exists, 0}},
        {"* 4294967295 EXISTS\r\n", MailboxEvent{Kind::Exists, 4294967295u}},
        {"* 4294967296 EXISTS\r\n", std::nullopt},
        {"* 12345678901 EXISTS\r\n", std::nullopt},
        {"* +5 EXISTS\r\n", std::nullopt},
        {"* \"5\" EXISTS\r\n", std::nullopt},
        {"* 0 EXPUNGE\r\n", std::nullopt},
        {"* 0 FETCH (FLAGS ())\r\n", std::nullopt},
        {"* 2 FETCH FLAGS\r\n", std::nullopt},
        {"* 2 FETCH (FLAGS \\Seen)\r\n", std::nullopt},
        {"* 2 FETCH (UID 4 MODSEQ (7))\r\n", std::nullopt},
        {"* 2 fetch (flags (\\Deleted))\r\n", MailboxEvent{Kind::Flags, 2}},
        {"* VANISHED\r\n", std::nullopt},
        {"* VANISHED abc\r\n", std::nullopt},
        {"* 5 RECENT\r\n", std::nullopt},
        {"* OK [ALERT] 3 EXISTS\r\n", std::nullopt},
        {"* SEARCH 1 2\r\n", std::nullopt},
        {"m1 OK 3 EXISTS\r\n", std::nullopt},
    };
    // These lines go straight to mailbox_event with no session, so the result depends on the line
    // alone and not on any phase.
    for (const auto& [line, event] : cases)
        EXPECT_EQ(mailbox_event(parsed(line)), event) << line.toStdString();
}

// How IDLE ends decides what the connection may do next.
TEST(ImapIdle, TheEndIsReadFromOurOwnTagOrBye) {
    // An answer to our tag before the continuation is Refused when it is NO or BAD. Another
    // command's tag leaves the phase at Idling, and a change arriving after our tagged OK does not
    // reopen the session.
    const std::pair<QByteArray, IdleSession::Phase> cases[] = {
        {"m7 NO [LIMIT] too many idlers\r\n", IdleSession::Phase::Refused},
        {"m7 BAD unknown command\r\n", IdleSession::Phase::Refused},
        {"+ idling\r\n* BYE Autologout; idle for too long\r\n", IdleSession::Phase::Closed},
        {"+ idling\r\nm8 OK not ours\r\n", IdleSession::Phase::Idling},
        {"+ idling\r\nm7 OK done by itself\r\n* 3 EXPUNGE\r\n", IdleSession::Phase::Ended},
        {"* 2 EXPUNGE\r\n", IdleSession::Phase::Starting},
    };
    for (const auto& [stream, phase] : cases)
        EXPECT_EQ(listen(stream, {}).phase, phase) << stream.toStdString();
    ResponseParser parser;
    IdleSession idle("m7");
    parser.feed("m7 NO [LIMIT] too many idlers\r\n");
    // The response is dereferenced unchecked, which holds only because the line fed above is
    // complete and well formed.
    idle.take(*parser.next().value());
    // The server's text keeps the status word and the bracketed code but drops the tag.
    EXPECT_EQ(idle.server_text(), "NO [LIMIT] too many idlers");
}

TEST(ImapIdle, CommandsAreFramedForTheWire) {
    EXPECT_EQ(idle_command().parts, std::vector<QByteArray>{"IDLE\r\n"});
    EXPECT_EQ(QByteArray(kIdleDone), "DONE\r\n");
    // A literal splits the command: the client must wait for the server's continuation after {6}
    // before sending the rest. The count covers a, two line ends and b, 1 + 4 + 1 bytes; the CRLF
    // that ends the command follows uncounted in the second part.
    auto append =
        CommandBuilder("APPEND").string("Sent").atom("(\\Seen)").literal("a\r\n\r\nb").build();
    ASSERT_TRUE(append.ok());
    EXPECT_EQ(append.value().parts,
              (std::vector<QByteArray>{"APPEND \"Sent\" (\\Seen) {6}\r\n", "a\r\n\r\nb\r\n"}));
    // The explicit length 3 keeps the NUL inside the array; built from the plain C string it would
    // stop after "a" and the refusal would go untested.
    EXPECT_FALSE(
        CommandBuilder("APPEND").string("Sent").literal(QByteArray("a\0b", 3)).build().ok());
}
