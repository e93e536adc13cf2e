// The SMTP reply parser and command writer, the address rules and the
// envelope: everything of sending that needs no server.
#include <gtest/gtest.h>

#include "accounts/connection_error.h"
#include "engine/outgoing/address.h"
#include "engine/outgoing/outgoing.h"
#include "protocol/smtp/command.h"
#include "protocol/smtp/reply_parser.h"

using namespace mail;
using namespace mail::smtp;

namespace {

// The outcome of one parser run: the replies completed so far and the error that stopped it. An
// empty error means that all the bytes were accepted.
struct Parsed {
    std::vector<Reply> replies;
    QString error;
};

// Runs a fresh parser over the bytes as if they came from a socket in reads of the given size,
// which must be above zero or the loop would not advance. mid() stops at the end of the array, so
// the last read may be shorter. Replies completed before an error are kept beside it, which lets a
// test check that broken input produced none.
Parsed parse_in_pieces(const QByteArray& bytes, qsizetype piece) {
    ReplyParser parser;
    Parsed out;
    for (qsizetype at = 0; at < bytes.size() && out.error.isEmpty(); at += piece) {
        parser.feed(bytes.mid(at, piece));
        // One feed can complete several replies, so the parser is drained before the next piece.
        // When the whole session is fed at once, all six replies come out of this loop in a single
        // round.
        for (;;) {
            auto next = parser.next();
            if (!next.ok()) {
                out.error = next.error();
                break;
            }
            // next() has three outcomes: an error, a reply, or success without a value. The last
            // means that the buffered bytes do not yet make a complete reply, so the outer loop
            // has to feed more.
            if (!next.value()) break;
            out.replies.push_back(*next.value());
        }
    }
    return out;
}

// Ten lines that make six replies. A hyphen after the code means that more lines follow and a
// space marks the last one, so the first group of 250 lines is one reply with four texts, while
// the lone 250 near the end is a reply with no text at all.
const QByteArray kSession =
    "220 mx.example.org ESMTP ready\r\n"
    "250-mx.example.org greets you\r\n"
    "250-PIPELINING\r\n"
    "250-AUTH LOGIN XOAUTH2\n"  // a bare LF is taken as a line end too
    "250 STARTTLS\r\n"
    "334 VXNlcm5hbWU6\r\n"
    "235 2.7.0 ok\r\n"
    "250\r\n"
    "554-5.7.1 rejected\r\n"
    "554 see you\r\n";

}  // namespace

TEST(SmtpReplyParser, EverySplitOfASessionGivesTheSameReplies) {
    const Parsed whole = parse_in_pieces(kSession, kSession.size());
    ASSERT_TRUE(whole.error.isEmpty()) << whole.error.toStdString();
    ASSERT_EQ(whole.replies.size(), 6u);
    EXPECT_EQ(whole.replies[1].code, 250);
    EXPECT_EQ(whole.replies[1].lines, (QByteArrayList{"mx.example.org greets you", "PIPELINING",
                                                      "AUTH LOGIN XOAUTH2", "STARTTLS"}));
    EXPECT_EQ(whole.replies[2].lines, QByteArrayList{"VXNlcm5hbWU6"});
    // A reply without text reads as its bare code. With several lines, text() gives the code once
    // and joins the lines with a slash, as the next check shows.
    EXPECT_EQ(whole.replies[4].text(), "250");
    EXPECT_EQ(whole.replies[5].text(), "554 5.7.1 rejected / see you");
    // Sizes 1 to 39 put the cuts inside codes, before separators and between CR and LF. A parser
    // that decided anything from an incomplete line would differ from the unsplit run for some
    // size.
    for (qsizetype piece = 1; piece < 40; ++piece) {
        const Parsed split = parse_in_pieces(kSession, piece);
        ASSERT_TRUE(split.error.isEmpty()) << piece;
        ASSERT_EQ(split.replies.size(), whole.replies.size()) << piece;
        for (size_t i = 0; i < split.replies.size(); ++i) {
            EXPECT_EQ(split.replies[i].code, whole.replies[i].code);
            EXPECT_EQ(split.replies[i].lines, whole.replies[i].lines);
        }
    }
}

TEST(SmtpReplyParser, BrokenRepliesAreErrorsNotGuesses) {
    // The last two cases are about limits on memory. One is a line that exceeds kMaxLine without a
    // line end, so it has to fail on length alone; the other is a reply whose lines are each valid
    // but which passes kMaxLines without a final line.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"no code", "hello there\r\n"},
        {"code out of range", "650 nope\r\n"},
        {"bad separator", "250x\r\n"},
        {"code changes mid reply", "250-a\r\n251 b\r\n"},
        {"line without end", QByteArray(ReplyParser::kMaxLine + 10, '2')},
        {"endless multi-line", QByteArray("250-x\r\n").repeated(ReplyParser::kMaxLines + 1)},
    };
    for (const auto& c : cases) {
        // Seven bytes is exactly the length of "250-x\r\n" and "250-a\r\n", so in those cases
        // every feed ends on a line end and the error must come from state kept between feeds.
        const Parsed parsed = parse_in_pieces(c.bytes, 7);
        EXPECT_FALSE(parsed.error.isEmpty()) << c.name;
        EXPECT_TRUE(parsed.replies.empty()) << c.name;
    }
}

TEST(SmtpReplyParser, KeepsOnlyWhatItHasNotReturned) {
    ReplyParser parser;
    parser.feed("250 ok\r\n250 injected");
    auto first = parser.next();
    ASSERT_TRUE(first.ok() && first.value());
    // The second text has no line end yet, so it counts as incomplete: no error, no reply, and its
    // 12 bytes stay in the buffer.
    auto second = parser.next();
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second.value());
    // The client uses this to notice bytes that arrived after a reply.
    EXPECT_EQ(parser.buffered(), QByteArray("250 injected").size());
}

// SMTP ends a message with a line holding a single dot, so a dot at the start of a text line is
// doubled. Lone CR and lone LF both become CRLF, and a last line without an end gets one before
// the terminator. A final "." therefore turns into "..", CRLF, ".", CRLF, and an empty message is
// just the terminator.
TEST(SmtpCommands, DataIsDotStuffedWithCrlfAndTerminated) {
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"", ".\r\n"},
        {"a\nb", "a\r\nb\r\n.\r\n"},
        {".hidden\r\n..two\r\nx.y\r\n", "..hidden\r\n...two\r\nx.y\r\n.\r\n"},
        {"a\rb\r\n\r\n.", "a\r\nb\r\n\r\n..\r\n.\r\n"},
        {"\n.\n", "\r\n..\r\n.\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data_payload(c.in), c.out) << c.in.toStdString();
}

TEST(SmtpCommands, ArgumentsWithLineBreaksNeverBecomeCommands) {
    // Put between the angle brackets unchanged, this address would close the first command and
    // start a second RCPT. The writers return an error for such input rather than escaping it, and
    // the same goes for a NUL character.
    EXPECT_FALSE(rcpt_to_command("a@example.org>\r\nRCPT TO:<b@example.org").ok());
    EXPECT_FALSE(mail_from_command(QString("a@example.org") + QChar(0), false).ok());
    EXPECT_FALSE(auth_xoauth2_command("alice\r\nQUIT", "t").ok());
    EXPECT_FALSE(ehlo_command("x\ny").ok());
    EXPECT_EQ(mail_from_command("a@example.org", true).value(),
              "MAIL FROM:<a@example.org> SMTPUTF8\r\n");
    // The token exchange joins its fields with the byte 1 and ends with two of them, then sends
    // the whole as Base64. Encoding would hide a line break in the user name from the line itself,
    // yet the name is still refused above.
    EXPECT_EQ(auth_xoauth2_command("alice", "tok").value(),
              "AUTH XOAUTH2 " + QByteArray("user=alice\1auth=Bearer tok\1\1").toBase64() + "\r\n");
}

// Commas and semicolons both separate entries, and blank stretches between them yield nothing.
// Text after a closing bracket is dropped, so "trailing" is lost, but "<>" still counts as an
// entry with an empty name and address.
TEST(AddressList, SplitsNamesAndBareAddressesAsTyped) {
    const auto list = parse_address_list(
        " \"Ann Lee\" <ann@example.org> ; bob@example.org,, ;  Zed <z@x.org> trailing ,<>");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], MailAddress::make("Ann Lee", "ann@example.org"));
    EXPECT_EQ(list[1], MailAddress::make("", "bob@example.org"));
    EXPECT_EQ(list[2], MailAddress::make("Zed", "z@x.org"));
    EXPECT_EQ(list[3], MailAddress::make("", ""));
    EXPECT_TRUE(parse_address_list(" , ;; ").empty());
}

TEST(AddressValidator, AcceptsRealAddressesAndRefusesBrokenOnes) {
    const char* valid[] = {"a@example.org",
                           "first.last+tag@sub.example.co.uk",
                           "\"odd person\"@example.org",
                           "user@localhost",
                           "user@[192.0.2.1]",
                           "user@[IPv6:2001:db8::1]",
                           "jörg@bücher.example",
                           "o'brien@example.org"};
    // address_problem() answers with a description of the problem, so an empty string means that
    // the address is acceptable.
    for (const char* a : valid)
        EXPECT_EQ(address_problem(QString::fromUtf8(a)), "") << a;
    const char* invalid[] = {"",
                             "bad@@example",
                             "no-at-sign",
                             "@example.org",
                             "a@",
                             ".a@example.org",
                             "a..b@example.org",
                             "a b@example.org",
                             "a@exa mple.org",
                             "a@-example.org",
                             "a@example..org",
                             "a@[300.1.1.1]",
                             "a\r\nb@example.org",
                             "\"unterminated@example.org"};
    for (const char* a : invalid)
        EXPECT_NE(address_problem(QString::fromUtf8(a)), "") << a;
    // SMTP allows 64 octets before the at sign, and this local part has 65.
    EXPECT_NE(address_problem(QString(65, 'a') + "@example.org"), "");
    // Only the domain has an ASCII form that DNS can use. The part before the at sign belongs to
    // the receiving server and stays as typed, so such an envelope still needs SMTPUTF8.
    EXPECT_EQ(envelope_address(QString::fromUtf8("jörg@bücher.example")),
              QString::fromUtf8("jörg@xn--bcher-kva.example"));
}

TEST(Envelope, CarriesEveryValidRecipientAndNamesTheOnesLeftOut) {
    DraftData draft;
    draft.to = "Ann <ann@example.org>; bad@@example";
    draft.cc = "cc@example.org";
    draft.bcc = "hidden@example.org, also bad";
    // Recipients are gathered in the order To, Cc, Bcc, and the sender is trimmed. A bad recipient
    // does not fail the envelope: it goes to left_out as typed, and delivered_text() names it to
    // the user.
    auto envelope = build_envelope(QString(" me@example.org "), draft);
    ASSERT_TRUE(envelope.ok()) << envelope.error().toStdString();
    EXPECT_EQ(envelope.value().from, "me@example.org");
    EXPECT_EQ(envelope.value().recipients,
              (QStringList{"ann@example.org", "cc@example.org", "hidden@example.org"}));
    EXPECT_EQ(envelope.value().left_out, (QStringList{"bad@@example", "also bad"}));
    EXPECT_EQ(delivered_text(120, envelope.value().left_out),
              "Delivered (120 bytes); not sent to: bad@@example, also bad");
    EXPECT_EQ(delivered_text(5, {}), "Delivered (5 bytes)");

    DraftData none;
    none.to = " ;, ";
    EXPECT_EQ(build_envelope(QString("me@example.org"), none).error(), "no valid recipients");
    // The draft has valid recipients here, so the error can only come from the sender.
    EXPECT_TRUE(build_envelope(QString("me@@example.org"), draft)
                    .error()
                    .startsWith("invalid From address: "));
}

TEST(Envelope, ThousandsOfRecipientsAreTakenInOnePass) {
    DraftData draft;
    QStringList many;
    // arg() replaces both %1 marks with the same number, which makes every address different and
    // the expected count exact even if equal addresses were merged.
    for (int i = 0; i < 5000; ++i)
        many << QString("User %1 <u%1@example.org>").arg(i);
    draft.to = many.join(", ");
    auto envelope = build_envelope(QString("me@example.org"), draft);
    ASSERT_TRUE(envelope.ok());
    EXPECT_EQ(envelope.value().recipients.size(), 5000);
}

TEST(ConnectionErrors, StarttlsProblemsAreNotCalledCertificateErrors) {
    // The word STARTTLS contains "TLS", so a classifier that looked for that first would blame the
    // certificate.
    EXPECT_TRUE(classify_connection_error("the server does not offer STARTTLS, so ...")
                    .startsWith("no secure connection — "));
    EXPECT_EQ(classify_connection_error("authentication failed: 535 5.7.8 nope"),
              "authentication failed — check the username and password");
}

// Stuffing can be done piece by piece if each piece starts at the beginning of a line, because a
// dot matters only there. stuffed_lines() leaves out the terminator, which must appear once, after
// the last piece.
TEST(SmtpCommands, PiecesCutAtLineEndsStuffLikeTheWholeMessage) {
    const QByteArray message = "a\r\n.b\n..c\rd\r\n\r\n.\r\nend without break";
    for (qsizetype cut = 0; cut < message.size(); ++cut) {
        // Leaves the cuts at 0, 3, 6, 13, 15 and 18. The first gives an empty piece, and the one
        // at 15 makes a piece begin with the lone dot that has to be doubled.
        if (cut > 0 && message[cut - 1] != '\n') continue;
        const QByteArray joined = stuffed_lines(message.constData(), cut) +
                                  stuffed_lines(message.constData() + cut, message.size() - cut) +
                                  ".\r\n";
        EXPECT_EQ(joined, data_payload(message)) << cut;
    }
}
