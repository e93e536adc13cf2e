/*
 * Checks how raw message bytes become a MailMessage: addresses, thread references, bodies,
 * charsets, attachments and identity, and how decoding stays bounded on huge or deeply nested
 * input. Most tests hand a literal message to decode(), which calls decode_message() with fixed
 * arguments and fails the test if nothing comes back, and then compare fields of the result.
 * Header text, HTML rendering, content ids and the minutes of a Date header are also tested
 * through their own functions. The exact limit tests build their input from kMaxMimeParts and
 * kMaxMimeDepth, so they follow a change to either. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "engine/decode/decode.h"
#include "engine/decode/header_text.h"
#include "engine/decode/html_text.h"
#include "engine/decode/mime_bounds.h"

namespace mail {
namespace {

// Test messages are written with bare LF for readability; CRLF is tested apart.
MailMessage decode(const QByteArray& raw) {
    // The fixed date 1234 and the Archive role show up in the result, which lets a test see that
    // they were passed through. If decoding gives nothing, the failure is recorded and an empty
    // message returned, so the caller's checks run on without reading an empty optional.
    std::optional<MailMessage> message = decode_message(raw, 1234, FolderRole::Archive);
    EXPECT_TRUE(message.has_value());
    return message.value_or(MailMessage{});
}

// With no From or Subject, placeholders stand in. The To line mixes three forms: a plain address,
// a named group whose member is listed without the group's name, and a quoted name whose comma
// must not split the address.
TEST(DecodeMessage, HeadersAndDefaults) {
    const MailMessage m = decode(
        "To: Ann <ann@example.org>, Team: bob@example.org, \"Carl, C.\" <carl@example.org>;\n"
        "Cc: dee@example.org\nBcc: secret@example.org\nMessage-ID: <abc@example.org>\n\nHi\n");
    EXPECT_EQ(m.from.email, kUnknownSenderAddress);
    EXPECT_FALSE(m.from.name.has_value());
    EXPECT_EQ(m.subject, "(no subject)");
    ASSERT_EQ(m.to.size(), 3u);
    EXPECT_EQ(m.to[0], MailAddress::make("Ann", "ann@example.org"));
    EXPECT_EQ(m.to[1], MailAddress::make("", "bob@example.org"));
    EXPECT_EQ(m.to[2], MailAddress::make("Carl, C.", "carl@example.org"));
    ASSERT_EQ(m.cc.size(), 1u);
    EXPECT_EQ(m.cc[0].email, "dee@example.org");
    EXPECT_EQ(m.body.trimmed(), "Hi");
    // The angle brackets are removed before the id is stored, and the message's own id is the hash
    // of that bare form.
    EXPECT_EQ(m.message_id, QString("abc@example.org"));
    EXPECT_EQ(m.id, *message_id_hash("abc@example.org"));
    EXPECT_FALSE(m.thread_ref.has_value());
    EXPECT_FALSE(m.html_body.has_value());
    EXPECT_EQ(m.date, 1234);
    EXPECT_EQ(m.folder, FolderRole::Archive);
    EXPECT_FALSE(m.read || m.starred);
    EXPECT_TRUE(m.labels.isEmpty());
}

// When From lists several addresses, the first one is taken. A group without members holds no
// address, so it is treated like a missing From.
TEST(DecodeMessage, FromWithNameAndFromWithoutAddress) {
    EXPECT_EQ(decode("From: \"Ada L.\" <ada@example.org>, b@example.org\n\nx").from,
              MailAddress::make("Ada L.", "ada@example.org"));
    const MailMessage empty = decode("From: undisclosed-recipients:;\nSubject: s\n\nx");
    EXPECT_EQ(empty.from.email, kUnknownSenderAddress);
    EXPECT_FALSE(empty.from.name.has_value());
}

// The thread is named by the first id in References, which is its root. Without one, the last id
// in In-Reply-To is used, so "<one@x> <two@x>" gives two@x. A References header that is present
// but empty counts as missing.
TEST(DecodeMessage, ThreadReference) {
    struct Case {
        const char* headers;
        std::optional<QString> expected;
    } cases[] = {
        {"References: <root@x> <parent@x>\nIn-Reply-To: <parent@x>\n", "root@x"},
        {"In-Reply-To: <one@x> <two@x>\n", "two@x"},
        {"In-Reply-To: <one@x>\n", "one@x"},
        {"References: \nIn-Reply-To: <p@x>\n", "p@x"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(QByteArray("From: a@b\n") + c.headers + "\nbody").thread_ref, c.expected)
            << c.headers;
    }
}

// What a reply to the message will name: its single parent, and the thread
// it lists, falling back to that parent when it lists none.
TEST(DecodeMessage, ParentAndAncestorsForReplies) {
    // The rule for a parent is stricter than the one for thread_ref: two ids in In-Reply-To give
    // no parent here, although thread_ref takes the last. The parent is not guessed from
    // References either, so the fourth case has none. That case also shows that ids may be split
    // by folded lines or tabs, and that a repeated id is listed once.
    struct Case {
        const char* headers;
        std::optional<QString> parent;
        QStringList ancestors;
    } cases[] = {
        {"References: <root@x> <parent@x>\nIn-Reply-To: <parent@x>\n",
         "parent@x",
         {"root@x", "parent@x"}},
        {"In-Reply-To: <one@x>\n", "one@x", {"one@x"}},
        // Several parents name no single one; the thread is then unknown.
        {"In-Reply-To: <one@x> <two@x>\n", std::nullopt, {}},
        {"References: <root@x>\n <root@x>\t<p@x>\n", std::nullopt, {"root@x", "p@x"}},
        {"", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const MailMessage m = decode(QByteArray("From: a@b\n") + c.headers + "\nbody");
        EXPECT_EQ(m.in_reply_to, c.parent) << c.headers;
        EXPECT_EQ(m.references, c.ancestors) << c.headers;
    }
}

// The first HTML part is only whitespace. Were it accepted, it would hide the real HTML part that
// follows, so it must be passed over without being listed as an attachment.
TEST(DecodeMessage, AlternativeGivesBothBodiesAndSkipsBlankHtml) {
    const MailMessage m = decode(
        "From: a@example.org\nSubject: Alt\nMIME-Version: 1.0\n"
        "Content-Type: multipart/alternative; boundary=b\n\n"
        "--b\nContent-Type: text/plain; charset=utf-8\n\nPlain text\n"
        "--b\nContent-Type: text/html\n\n  \n \t\n"
        "--b\nContent-Type: text/html\n\n<p>Rich <b>text</b></p>\n--b--\n");
    EXPECT_EQ(m.body.trimmed(), "Plain text");
    ASSERT_TRUE(m.html_body.has_value());
    EXPECT_EQ(m.html_body->trimmed(), "<p>Rich <b>text</b></p>");
    EXPECT_TRUE(m.attachments.empty());
}

TEST(DecodeMessage, HtmlOnlyBodyIsRenderedAsText) {
    const MailMessage m = decode(
        "From: a@example.org\nContent-Type: text/html; charset=utf-8\n\n"
        "<html><head><title>T</title><style>p{color:red}</style></head><body>"
        "<h1>News&nbsp;&amp; views</h1><p>First   line<br>second &lt;line&gt;</p>"
        "<script>alert(1)</script><ul><li>one</li><li>two</li></ul></body></html>");
    // Title, style and script contents disappear, and entities are decoded, with the non-breaking
    // space kept as U+00A0. Runs of spaces shrink to one, a <br> gives one line break, blocks are
    // set apart by a blank line, and list items take one line each.
    EXPECT_EQ(m.body,
              QString::fromUtf8("News\u00a0& views\n\nFirst line\nsecond <line>\n\none\ntwo"));
    EXPECT_TRUE(m.html_body.has_value());
}

// Covers four attachments: one whose declared type disagrees with its name, one with no name, and
// two with encoded names. The last name comes in two pieces, of which the first is percent-encoded
// and the second is taken literally.
TEST(DecodeMessage, AttachmentsTakeTypeFromTheirNameAndDecodedContent) {
    const MailMessage m = decode(
        "From: a@example.org\nContent-Type: multipart/mixed; boundary=\"=_b_=\"\n\n"
        "--=_b_=\nContent-Type: text/plain\n\nSee attached.\n"
        "--=_b_=\nContent-Type: image/png; name=\"REPORT.PDF\"\n"
        "Content-Transfer-Encoding: base64\nContent-Disposition: attachment\n\n"
        "SGVsbG8sIHdvcmxkIQ==\n"
        "--=_b_=\nContent-Type: application/x-thing\n\nraw\n"
        "--=_b_=\nContent-Type: text/plain\n"
        "Content-Disposition: attachment; filename*=UTF-8''na%C3%AFve%20plan.txt\n\nnotes\n"
        "--=_b_=\nContent-Type: text/calendar\nContent-Disposition: attachment;\n"
        " filename*0*=utf-8''%C3%A9t%C3%A9; filename*1=\"-invite.ics\"\n\nBEGIN\n"
        "--=_b_=--\n");
    EXPECT_EQ(m.body.trimmed(), "See attached.");
    ASSERT_EQ(m.attachments.size(), 4u);
    EXPECT_EQ(m.attachments[0].filename, "REPORT.PDF");
    // The extension wins over the declared image/png, whatever its letter case.
    EXPECT_EQ(m.attachments[0].mime, "application/pdf");
    EXPECT_EQ(m.attachments[0].data, "Hello, world!");
    // The size counts the decoded bytes, not the 20 characters of base64.
    EXPECT_EQ(m.attachments[0].size, 13u);
    EXPECT_TRUE(m.attachments[0].loaded);
    EXPECT_FALSE(m.attachments[0].content_id.has_value());
    // A part with no name gets this stock one, and its type then follows from the .bin ending
    // instead of the declared application/x-thing.
    EXPECT_EQ(m.attachments[1].filename, "attachment.bin");
    EXPECT_EQ(m.attachments[1].mime, "application/octet-stream");
    EXPECT_EQ(m.attachments[2].filename, QString::fromUtf8("na\u00efve plan.txt"));
    EXPECT_EQ(m.attachments[2].mime, "text/plain");
    EXPECT_EQ(m.attachments[3].filename, QString::fromUtf8("\u00e9t\u00e9-invite.ics"));
    EXPECT_EQ(m.attachments[3].mime, "text/calendar");
}

// An attachment without content is still listed, so its name is not lost, but it is marked as not
// loaded.
TEST(DecodeMessage, EmptyAttachmentIsNotLoaded) {
    const MailMessage m = decode(
        "From: a@b\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nbody\n"
        "--b\nContent-Type: application/pdf; name=empty.pdf\n\n--b--\n");
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].size, 0u);
    EXPECT_FALSE(m.attachments[0].loaded);
}

// The forwarded message is not opened in search of bodies. Otherwise its text or HTML could pass
// for the outer message's own.
TEST(DecodeMessage, NestedMessageIsKeptWholeAsAnAttachment) {
    const MailMessage m = decode(
        "From: a@example.org\nSubject: Fwd\nContent-Type: multipart/mixed; boundary=o\n\n"
        "--o\nContent-Type: text/plain\n\nForwarding this.\n"
        "--o\nContent-Type: message/rfc822\nContent-Disposition: attachment; filename=orig.eml\n\n"
        "From: b@example.org\nSubject: Original\nContent-Type: multipart/alternative; "
        "boundary=i\n\n"
        "--i\nContent-Type: text/plain\n\nInner text\n--i\nContent-Type: "
        "text/html\n\n<p>Inner</p>\n"
        "--i--\n--o--\n");
    EXPECT_EQ(m.subject, "Fwd");
    EXPECT_EQ(m.body.trimmed(), "Forwarding this.");
    EXPECT_FALSE(m.html_body.has_value()) << "the inner message's HTML is not ours";
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].filename, "orig.eml");
    EXPECT_TRUE(m.attachments[0].data.contains("Subject: Original"));
    EXPECT_TRUE(m.attachments[0].data.contains("Inner text"));
}

TEST(DecodeMessage, AdjacentBase64EncodedWordsKeepAllTheirText) {
    // The first word ends in base64 padding. Joining the two texts before decoding would put that
    // padding in the middle, where a decoder may stop and lose the second half. The same pair is
    // tried in a display name, a subject and a quoted file name, as each is read from a different
    // header.
    const QByteArray words = "=?utf-8?b?zrjOrc68zrE=?= =?utf-8?b?z4TOv8+C?=";
    const MailMessage m = decode("From: " + words + " <t@example.org>\nSubject: " + words +
                                 "\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n--b\n"
                                 "Content-Type: application/pdf; name=\"" +
                                 words + ".pdf\"\n\n%PDF\n--b--\n");
    const QString expected = QString::fromUtf8("θέματος");
    EXPECT_EQ(m.subject, expected);
    EXPECT_EQ(m.from.name, expected);
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].filename, expected + ".pdf");
}

// Space between two encoded words is dropped, even across a folded line, but space before plain
// text stays, as in "aα tail". Where a character is split over two words of one charset, the bytes
// must be joined before the charset is applied. Raw bytes are read as UTF-8 if they are valid, and
// otherwise as a single-byte Western charset. An unknown charset still yields its text.
TEST(DecodeMessage, EncodedWordVariants) {
    struct Case {
        const char* subject;
        const char* expected;
    } cases[] = {
        {"=?ISO-8859-1?Q?Caf=E9_cr=E8me?=", "Café crème"},
        {"=?utf-8?q?a?= =?utf-8?b?zrE=?= tail", "aα tail"},
        // A character split across two words of one charset.
        {"=?utf-8?b?zg==?= =?utf-8?b?sQ==?=", "α"},
        {"=?windows-1251?b?z/Do4uXy?= =?koi8-r?b?zcnS?=", "Приветмир"},
        {"plain =?bogus?q?x?= text", "plain x text"},
        {"=?utf-8?b?zrE=?=\n =?utf-8?b?zrE=?=", "αα"},
        {"not =? an encoded word", "not =? an encoded word"},
        {"Caf\xc3\xa9 raw utf-8", "Café raw utf-8"},
        {"Caf\xe9 raw latin-1", "Café raw latin-1"},
        {"   ", "(no subject)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(QByteArray("From: a@b\nSubject: ") + c.subject + "\n\nx").subject,
                  QString::fromUtf8(c.expected))
            << c.subject;
    }
}

// Most header values a sync reads (subjects, names, Message-IDs) are plain
// ASCII and skip the full decoder: they must read exactly as it reads them,
// spacing, brackets and lone encoded-word marks included.
TEST(DecodeHeaderText, PlainAsciiReadsAsTheFullDecoderReadsIt) {
    struct Case {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"Re: [list] weekly  report", "Re: [list] weekly  report"},
        {"   padded both sides   ", "padded both sides"},
        {"<abc.123@example.org>", "<abc.123@example.org>"},
        {"a=b ?= c =", "a=b ?= c ="},
        {"question? =?", "question? =?"},
        {"\"quoted\" (comment) \\ back", "\"quoted\" (comment) \\ back"},
        {"tab\tinside", "tab\tinside"},
        {"", ""},
        {" ", ""},
        {"~!@#$%^&*_+{}|:<>`-=;',./", "~!@#$%^&*_+{}|:<>`-=;',./"},
    };
    // Only the outer spaces are trimmed; double spaces and tabs inside stay. A blank value gives
    // an empty string here, while a blank subject becomes "(no subject)" in the whole message.
    for (const Case& c : cases) {
        EXPECT_EQ(decode_header_text(c.raw), QString::fromUtf8(c.expected)) << c.raw;
    }
}

// The charset text goes straight after "text/plain", so it must bring its own "; ". An empty
// string leaves the parameter out altogether, which differs from the "; charset=" case, where it
// is present but empty.
QByteArray text_part(const char* charset_header, const QByteArray& body,
                     const char* encoding = "8bit") {
    return QByteArray("From: a@b\nContent-Type: text/plain") + charset_header +
           "\nContent-Transfer-Encoding: " + encoding + "\n\n" + body;
}

TEST(DecodeMessage, BodyCharsets) {
    struct Case {
        QByteArray raw;
        const char* expected;
    } cases[] = {
        {text_part("; charset=utf-8", "na\xc3\xafve"), "naïve"},
        {text_part("", "na\xc3\xafve"), "naïve"},
        {text_part("", "na\xefve \x93quoted\x94"), "naïve “quoted”"},
        {text_part("; charset=us-ascii", "na\xefve"), "naïve"},
        {text_part("; charset=iso-8859-1", "\x93hi\x94 \xe9"), "“hi” é"},
        {text_part("; charset=iso-8859-2", "\xbf\xf3\xb3w"), "żółw"},
        {text_part("; charset=ISO-8859-15", "\xa4 5"), "€ 5"},
        {text_part("; charset=windows-1250", "\x9a\x9d"), "šť"},
        {text_part("; charset=windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2"), "Привет"},
        {text_part("; charset=\"UTF-16\"", "//5oAGkAIAA0bg==", "base64"), "hi 渴"},
        {text_part("; charset=utf-16le", "aABpAA==", "base64"), "hi"},
        {text_part("; charset=x-no-such-charset", "na\xc3\xafve"), "naïve"},
        {text_part("; charset=", "na\xefve"), "naïve"},
        {text_part("; charset=utf-8", "bad \xff byte"), "bad \xef\xbf\xbd byte"},
        {text_part("; charset=\"utf-8\"", "Caf=C3=A9 =\nsoft", "quoted-printable"), "Café soft"},
    };
    // Without a usable charset, valid UTF-8 is read as such and anything else as windows-1252.
    // Text labelled us-ascii or iso-8859-1 also gets the windows-1252 reading, so byte 0x93
    // becomes a curly quote. Declared UTF-8 is kept even if broken: the bad byte turns into U+FFFD
    // and the rest survives. Plain "UTF-16" takes its byte order from the mark at the start.
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.raw).body.trimmed(), QString::fromUtf8(c.expected)) << c.raw.constData();
    }
}

// The folded subject is joined with a single space. The body is compared without trimming, to show
// that CRLF becomes a bare LF.
TEST(DecodeMessage, CrlfLineEndings) {
    const MailMessage m = decode(
        "From: Ann <ann@example.org>\r\nSubject: Line\r\n endings\r\nMessage-ID: <c@x>\r\n\r\n"
        "Body\r\n");
    EXPECT_EQ(m.subject, "Line endings");
    EXPECT_EQ(m.from.name, QString("Ann"));
    EXPECT_EQ(m.message_id, QString("c@x"));
    EXPECT_EQ(m.body, "Body\n");
}

// With a Message-ID, only that id decides the identity, so a different sender and body still give
// the same one. Without it, the identity comes from the raw bytes, and a single added "!" changes
// it.
TEST(DecodeMessage, IdentityIsStableAndFollowsContentWithoutMessageId) {
    const QByteArray with_id = "From: a@b\nMessage-ID: <same@x>\n\nbody";
    EXPECT_EQ(decode(with_id).id, decode(with_id).id);
    EXPECT_EQ(decode(with_id).id, decode("From: c@d\nMessage-ID: <same@x>\n\nother").id);

    const QByteArray without = "From: a@b\nSubject: no id\n\nbody";
    EXPECT_EQ(decode(without).id, decode(without).id) << "a refresh must not add a copy";
    EXPECT_EQ(decode(without).id, content_message_id(without));
    EXPECT_NE(decode(without).id, decode(without + "!").id);
    EXPECT_FALSE(decode(without).message_id.has_value());

    // This Message-ID holds only spaces. The identity must still be stable from one decode to the
    // next, and must differ from that of the message above.
    const QByteArray blank = "From: a@b\nMessage-ID:   \n\nbody";
    EXPECT_EQ(decode(blank).id, decode(blank).id);
    EXPECT_NE(decode(blank).id, decode(without).id);
}

TEST(DecodeMessage, NothingWhenThereIsNoMessage) {
    // Calls decode_message() directly, because decode() treats an empty result as a failure.
    EXPECT_FALSE(decode_message(QByteArray(), 0, FolderRole::Inbox).has_value());
}

TEST(DecodeMessage, DateHeaderMinutes) {
    // Seconds are dropped. 30 June 2026 is day 20634 after the epoch, which is 29712960 minutes,
    // and 14:05 adds 845.
    EXPECT_EQ(date_header_minutes("Date: Tue, 30 Jun 2026 14:05:59 +0000\n\nx"), 29713805);
    EXPECT_EQ(date_header_minutes("Date: Thu, 01 Jan 1970 00:00:00 +0000\n\nx"), 0);
    // A date before 1970 gives a negative number, so -1 is a real result. A missing header is
    // reported by an empty optional instead.
    EXPECT_EQ(date_header_minutes("Date: Wed, 31 Dec 1969 23:59:00 +0000\n\nx"), -1);
    EXPECT_FALSE(date_header_minutes("Subject: x\n\nx").has_value());
}

TEST(DecodeBounds, HostileShapesStayBounded) {
    // Deep multipart nesting, each level with its own boundary.
    QByteArray deep = "From: a@b\n";
    // Every level opens a new boundary and none is closed, so code that recursed once per level
    // would go 20000 deep.
    for (int i = 0; i < 20000; ++i) {
        deep += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\n\n--b" +
                QByteArray::number(i) + "\n";
    }
    const std::optional<MailMessage> deep_message = decode_message(deep, 0, FolderRole::Inbox);
    ASSERT_TRUE(deep_message.has_value());
    // Input past a limit still gives a message, with this flag set to say that something was left
    // out.
    EXPECT_TRUE(deep_message->parts_left_out);

    // Embedded messages nest without any boundary line.
    QByteArray nested = "From: a@b\n";
    // Each header block is followed at once by the next, so every embedded message starts where
    // the headers of the last one end.
    for (int i = 0; i < 50000; ++i)
        nested += "Content-Type: message/rfc822\n\n";
    const std::optional<MailMessage> nested_message = decode_message(nested, 0, FolderRole::Inbox);
    ASSERT_TRUE(nested_message.has_value());
    EXPECT_TRUE(nested_message->parts_left_out);

    // One multi-megabyte header line full of encoded words.
    QByteArray subject = "From: a@b\nSubject: ";
    // Each word with its space is 17 bytes, so the line is about 2.5 MB. Work that grows with the
    // square of the length would make this test crawl.
    for (int i = 0; i < 150000; ++i)
        subject += "=?utf-8?b?zrE=?= ";
    const std::optional<MailMessage> long_subject =
        decode_message(subject + "\n\nx", 0, FolderRole::Inbox);
    ASSERT_TRUE(long_subject.has_value());
    // Every word gives one alpha and the spaces between them are dropped, so exactly 150000
    // characters show that the long header was not cut.
    EXPECT_EQ(long_subject->subject, QString(150000, QChar(0x3b1)));

    // A million tiny parts: only the first thousand are taken.
    QByteArray many = "From: a@b\nContent-Type: multipart/mixed; boundary=p\n\n";
    // Each part is a boundary line and a blank line, five bytes in all, so this input is about 5
    // MB.
    for (int i = 0; i < 1000000; ++i)
        many += "--p\n\n";
    const std::optional<MailMessage> parts = decode_message(many, 0, FolderRole::Inbox);
    ASSERT_TRUE(parts.has_value());
    EXPECT_LE(parts->attachments.size(), static_cast<std::size_t>(kMaxMimeParts));
    EXPECT_TRUE(parts->parts_left_out);
}

// Lines that merely look like MIME (a signature separator, SQL comments, a diff,
// a stray "Content-Type:" in prose) are body text: however many there are, the
// body keeps its tail and the attachment after it survives.
TEST(DecodeBounds, BodyLinesThatLookLikeMimeNeverCutTheMessage) {
    // Each round adds three misleading lines, 15000 in total, so they would exhaust a limit that
    // counted lookalikes as parts.
    QByteArray lines;
    for (int i = 0; i < 5000; ++i)
        lines += "-- step " + QByteArray::number(i) + "\n--- a/file\nContent-Type: prose\n";
    struct Case {
        const char* name;
        QByteArray raw;
        bool attachment;
    };
    // In the multipart case the boundary itself starts with dashes. Real delimiters therefore read
    // "----b", close to the "-- step" and "--- a/file" lines that must stay in the body.
    const Case cases[] = {
        {"single part", "From: a@b\n\n" + lines + "the end\n", false},
        {"multipart",
         "From: a@b\nContent-Type: multipart/mixed; boundary=\"--b\"\n\n"
         "----b\nContent-Type: text/plain\n\n" +
             lines +
             "the end\n----b\nContent-Type: application/sql\n"
             "Content-Disposition: attachment; filename=x.sql\n\nselect 1;\n----b--\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MailMessage m = decode(c.raw);
        EXPECT_FALSE(m.parts_left_out);
        // The last round followed directly by "the end" shows that the body runs to its final line
        // with nothing missing near the end.
        EXPECT_TRUE(m.body.contains("-- step 4999\n--- a/file\nContent-Type: prose\nthe end"));
        ASSERT_EQ(m.attachments.size(), c.attachment ? 1u : 0u);
        if (c.attachment) {
            EXPECT_EQ(m.attachments[0].filename, "x.sql");
        }
    }
}

// At the limits nothing is dropped; one past them the message says it was cut.
TEST(DecodeBounds, LimitsCountRealPartsAndNesting) {
    // Every part is application/octet-stream, so none is taken as the body and the number of
    // attachments equals n.
    auto parts = [](int n) {
        QByteArray raw = "From: a@b\nContent-Type: multipart/mixed; boundary=p\n\n";
        for (int i = 0; i < n; ++i)
            raw += "--p\nContent-Type: application/octet-stream\n\nx\n";
        return raw + "--p--\n";
    };
    // Opens the given number of multiparts inside each other and puts one text part in the
    // innermost. The body can only be found by going all the way down.
    auto nesting = [](int levels) {
        QByteArray raw = "From: a@b\n";
        for (int i = 0; i < levels; ++i)
            raw += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\n\n--b" +
                   QByteArray::number(i) + "\n";
        return raw + "Content-Type: text/plain\n\ndeepest text\n";
    };
    // The message itself is one object; each part is another.
    EXPECT_FALSE(decode(parts(kMaxMimeParts - 1)).parts_left_out);
    EXPECT_EQ(decode(parts(kMaxMimeParts - 1)).attachments.size(), std::size_t(kMaxMimeParts - 1));
    EXPECT_TRUE(decode(parts(kMaxMimeParts)).parts_left_out);

    // With exactly kMaxMimeDepth multiparts, the text inside the last one is still reached and
    // becomes the body. One more level sets the flag.
    const MailMessage deepest = decode(nesting(kMaxMimeDepth));
    EXPECT_FALSE(deepest.parts_left_out);
    EXPECT_EQ(deepest.body, "deepest text\n");
    EXPECT_TRUE(decode(nesting(kMaxMimeDepth + 1)).parts_left_out);
}

TEST(HtmlToText, DeepAndPreformattedDocuments) {
    QString deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<div>";
    deep += "end";
    // Only finishing matters here: a stack overflow on 200000 unclosed elements would end the
    // whole test program.
    EXPECT_NO_FATAL_FAILURE(html_to_text(deep));
    // Spaces and line breaks inside <pre> are kept as written, while the paragraph after it is
    // collapsed as usual.
    EXPECT_EQ(html_to_text("<pre>a  b\n  c</pre><p>x   y</p>"), "a  b\n  c\n\nx y");
    // Cells in a row are joined by a space, and each row gets its own line.
    EXPECT_EQ(html_to_text("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"),
              "a b\nc");
}

}  // namespace
}  // namespace mail
