// Outgoing messages as built, read back with the client's own decoder and with
// a strict outside parser.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

#include "engine/decode/decode.h"
#include "engine/engine.h"
#include "engine/offline_backend.h"
#include "engine/outgoing/mime_build.h"
#include "engine/outgoing/outgoing.h"
#include "strict_read.h"

using namespace mail;

namespace {

// Fills n bytes with a fixed pattern. Because 131 is odd, each run of 256 consecutive bytes holds
// every value once (it starts 7, 138, 13), so a long result contains NUL, CR, LF and bytes above
// 0x7F, the ones a mail encoding could damage.
QByteArray binary_bytes(int n) {
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char((i * 131 + 7) % 256);
    return out;
}

// The name has letters outside ASCII, so comparing the decoded From with it also tests that the
// name is encoded and read back.
const MailAddress kSender = MailAddress::make(QString::fromUtf8("Zoë Ünal"), "zoe@example.org");

// Cuts at the first blank line and keeps the CRLF that ends the last header. Headers of nested
// MIME parts come after that point, so they are not in the result.
QByteArray headers_of(const QByteArray& message) {
    return message.left(message.indexOf("\r\n\r\n") + 2);
}

// The threading headers as Python's strict parser reads them.
QJsonObject strict_thread_headers(const QByteArray& message) {
    // The script gets the message by file name, so the flush must come before Python starts. The
    // file is deleted when this object goes out of scope, after the process has been waited for.
    QTemporaryFile file;
    if (!file.open()) return {};
    file.write(message);
    file.flush();
    QProcess python;
    python.start("/usr/bin/python3",
                 {MAIL_SOURCE_DIR "/tests/engine/read_thread_headers.py", file.fileName()});
    python.waitForFinished(60000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// A value that is missing or not an array reads as an empty list, so the header counts are checked
// beside it to tell an absent header from an empty one.
QStringList texts(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out << item.toString();
    return out;
}

// Both ends are included: numbered_ids(22, 60) gives 39 ids, m22 to m60.
QStringList numbered_ids(int from, int to) {
    QStringList ids;
    for (int i = from; i <= to; ++i)
        ids << QString("m%1@lists.example").arg(i);
    return ids;
}

}  // namespace

// Each draft is built once and read by two parsers. The fields in_reply_to and references go in;
// parent and expected are what must come out, without angle brackets. A parent of nullopt means no
// In-Reply-To header at all, which the strict counts confirm.
TEST(BuildMime, RepliesNameTheirParentSoBothParsersThreadThem) {
    // Sixty ids are more than the header keeps: the expected list is m1 plus m22 to m60, 40 in
    // all, so m2 to m21 drop out of the middle.
    const QStringList long_thread = numbered_ids(1, 60);
    const struct {
        const char* name;
        std::optional<QString> in_reply_to;
        QStringList references;
        std::optional<QString> parent;
        QStringList expected;
    } cases[] = {
        {"reply",
         "<parent@lists.example>",
         {"root@lists.example", "parent@lists.example"},
         "parent@lists.example",
         {"root@lists.example", "parent@lists.example"}},
        {"forward", std::nullopt, {"m1@x.example"}, std::nullopt, {"m1@x.example"}},
        {"new message", std::nullopt, {}, std::nullopt, {}},
        // Ids that would break the header are left out, never written.
        {"line breaks and spaces",
         "p@x.example>\r\nBcc: victim@example.org",
         {"ok@x.example", "bad id@x.example", "r@x.example\r\nBcc: victim@example.org",
          QString::fromUtf8("ü@x.example")},
         std::nullopt,
         {"ok@x.example"}},
        // A long thread keeps its root and its newest entries, folded over lines.
        {"long thread", long_thread.back(), long_thread, long_thread.back(),
         QStringList{"m1@lists.example"} + numbered_ids(22, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DraftData draft;
        draft.to = "a@example.org";
        draft.subject = "Re: plans";
        draft.body = "text";
        draft.in_reply_to = c.in_reply_to;
        draft.references = c.references;
        auto built = build_mime(kSender, draft, {});
        ASSERT_TRUE(built.ok()) << built.error().toStdString();

        auto ours = decode_message(built.value(), 0, FolderRole::Sent);
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->in_reply_to, c.parent);
        // Our decoder reads the parent as the thread when References is absent.
        EXPECT_EQ(ours->references,
                  c.expected.isEmpty() && c.parent ? QStringList{*c.parent} : c.expected);

        const QJsonObject strict = strict_thread_headers(built.value());
        EXPECT_EQ(texts(strict["defects"]), QStringList()) << built.value().toStdString();
        // Two of the ids carry a CRLF followed by a Bcc header; had either been written as given,
        // the parser would count a Bcc here.
        EXPECT_EQ(strict["Bcc count"].toInt(), 0);
        EXPECT_EQ(strict["In-Reply-To count"].toInt(), c.parent ? 1 : 0);
        EXPECT_EQ(texts(strict["In-Reply-To"]), c.parent ? QStringList{*c.parent} : QStringList());
        EXPECT_EQ(strict["References count"].toInt(), c.expected.isEmpty() ? 0 : 1);
        EXPECT_EQ(texts(strict["References"]), c.expected);
        // Splitting at LF leaves the CR on each line, hence one byte more than the 998 the limit
        // allows.
        for (const QByteArray& line : headers_of(built.value()).split('\n'))
            EXPECT_LE(line.size(), 998 + 1) << "a header line past the RFC 5322 limit";
    }
}

// Checks the raw bytes first, as a mail transport would carry them, then decodes them and compares
// the result with the draft. The attachment table resolves the ids in draft.attachments to their
// bytes.
TEST(BuildMime, TextHtmlAndTwoAttachmentsComeBackByteExact) {
    DraftData draft;
    draft.to = "Ann <ann@example.org>";
    draft.cc = "cc@example.org";
    draft.bcc = "secret@example.org";
    draft.subject = QString::fromUtf8("Grüße — 日本語 report");
    // The second line starts with a dot, which SMTP treats specially. The builder must not double
    // it, since the decoded body is compared with this very text.
    draft.body = "Line one\n.starts with a dot\nlast";
    draft.html_body = "<p>Hello <b>there</b></p>";
    // The last field matches the length of the data registered under the id: 70000 bytes, and 11
    // for the short text with its three kinds of line end.
    draft.attachments = {{"id:1", "data.bin", "application/octet-stream", 70000},
                         {"id:2", QString::fromUtf8("notes ü.txt"), "text/plain", 11}};
    const QByteArray bin = binary_bytes(70000);
    const QByteArray text = "a\nb\r\nc\rlast";  // line endings must survive as they are
    auto built = build_mime(kSender, draft, attachment_table({{"id:1", bin}, {"id:2", text}}));
    ASSERT_TRUE(built.ok()) << built.error().toStdString();
    const QByteArray& raw = built.value();

    // The check below puts a line feed in front of the head so that a Bcc on the very first line
    // would match too.
    const QByteArray head = headers_of(raw);
    // A header named Bcc, not the letters anywhere: the random Message-ID may hold them.
    EXPECT_FALSE(("\n" + head.toLower()).contains("\nbcc:")) << head.toStdString();
    // Leaving out the header is not enough: the blind recipient's address must not appear anywhere
    // in the message.
    EXPECT_FALSE(raw.contains("secret@example.org"));
    EXPECT_TRUE(head.contains("MIME-Version: 1.0"));
    EXPECT_TRUE(head.toLower().contains("message-id: <"));
    EXPECT_TRUE(head.contains("Date: "));
    EXPECT_TRUE(head.contains("multipart/mixed"));
    EXPECT_TRUE(raw.contains("multipart/alternative"));
    // An LF needs a CR before it, and only the values 1 to 127 may occur. The binary attachment
    // holds all 256 values, so this passes only if it was encoded as 7-bit text.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n') {
            ASSERT_EQ(raw[i - 1], '\r') << "bare LF at " << i;
        }
        // Where char is signed, a byte such as 0x80 would compare as negative; the cast makes both
        // range checks work on 0 to 255.
        ASSERT_GT(uchar(raw[i]), 0) << "NUL at " << i;
        ASSERT_LT(uchar(raw[i]), 0x80) << "8-bit byte at " << i;
    }

    auto decoded = decode_message(raw, 0, FolderRole::Sent);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->subject, draft.subject);
    EXPECT_EQ(decoded->from, kSender);
    ASSERT_EQ(decoded->to.size(), 1u);
    EXPECT_EQ(decoded->to[0], MailAddress::make("Ann", "ann@example.org"));
    ASSERT_EQ(decoded->cc.size(), 1u);
    // CRs and outer white space are removed because the decoded text may have CRLF line ends and a
    // final line end, while draft.body has neither.
    EXPECT_EQ(QString(decoded->body).remove('\r').trimmed(), draft.body);
    ASSERT_TRUE(decoded->html_body);
    EXPECT_TRUE(decoded->html_body->contains("<b>there</b>"));
    ASSERT_EQ(decoded->attachments.size(), 2u);
    EXPECT_EQ(decoded->attachments[0].filename, "data.bin");
    EXPECT_EQ(decoded->attachments[0].data, bin);
    EXPECT_EQ(decoded->attachments[1].filename, QString::fromUtf8("notes ü.txt"));
    EXPECT_EQ(decoded->attachments[1].data, text);
}

// Each text part must come back exactly as typed through a strict outside
// parser, in every script: a text that fits Latin-1 once left as ISO-8859-1
// bytes under a "utf-8" label, and other clients showed a replacement character.
TEST(BuildMime, TextPartsReadBackExactlyByAStrictParserInEveryScript) {
    // The texts differ in the charsets that could hold them: "schön" fits Latin-1, the French line
    // does not because of its euro sign, and the last two leave the Latin alphabet.
    const char* const texts[] = {"plain ASCII",          "schön",      "Grüße aus Köln — 東京",
                                 "Ça coûte 5 € à l'été", "東京の天気", "Ελληνικά и русский"};
    for (const char* utf8_text : texts) {
        const QString text = QString::fromUtf8(utf8_text);
        SCOPED_TRACE(utf8_text);
        DraftData draft;
        draft.to = "ann@example.org";
        draft.subject = text;
        draft.body = text + "\nsecond line";
        draft.html_body = "<p>" + text + "</p>";
        draft.calendar_ics = "BEGIN:VCALENDAR\nSUMMARY:" + text + "\nEND:VCALENDAR";
        auto built = build_mime(kSender, draft, {});
        ASSERT_TRUE(built.ok()) << built.error().toStdString();

        const QJsonObject read = strict_read::read_back(built.value());
        // read_back answers a failed reader with an empty object, which lists no defects either,
        // so that case must be ruled out before the defects check.
        ASSERT_FALSE(read.isEmpty());
        EXPECT_TRUE(read["defects"].toArray().isEmpty()) << QJsonDocument(read).toJson().data();
        EXPECT_EQ(read["subject"].toString().toStdString(), text.toStdString());
        const struct {
            const char* type;
            QString typed;
        } parts[] = {{"text/plain", draft.body},
                     {"text/html", *draft.html_body},
                     {"text/calendar", *draft.calendar_ics}};
        for (const auto& p : parts) {
            // With no part of this type the object is empty. Its error then reads as "" and
            // passes, but the comparison with the typed text fails.
            const QJsonObject part = strict_read::part_of_type(read, p.type);
            EXPECT_EQ(part["error"].toString().toStdString(), "") << p.type;
            EXPECT_EQ(strict_read::typed_text(part).toStdString(), p.typed.toStdString()) << p.type;
            EXPECT_EQ(part["charset"].toString().toStdString(), "utf-8") << p.type;
        }
    }
}

// A lone body is sent as text/plain without any multipart wrapping; adding a calendar is enough to
// make the outer type multipart/mixed.
TEST(BuildMime, StructureFollowsTheContent) {
    DraftData plain;
    plain.to = "a@example.org";
    plain.body = "just text";
    auto one = build_mime(kSender, plain, {});
    ASSERT_TRUE(one.ok());
    EXPECT_TRUE(headers_of(one.value()).contains("text/plain"));
    EXPECT_FALSE(one.value().contains("multipart"));

    DraftData invite = plain;
    invite.calendar_ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n";
    auto with_ics = build_mime(kSender, invite, {});
    ASSERT_TRUE(with_ics.ok());
    EXPECT_TRUE(headers_of(with_ics.value()).contains("multipart/mixed"));
    EXPECT_TRUE(with_ics.value().contains("text/calendar"));
    // The calendar's METHOD has to appear as a MIME parameter too. The search uses an equals sign,
    // so the METHOD:REQUEST line of the calendar itself cannot satisfy it.
    EXPECT_TRUE(with_ics.value().contains("method=REQUEST"));
    EXPECT_TRUE(with_ics.value().contains("invitation.ics"));
}

TEST(BuildMime, MissingAttachmentFailsWithTheStoresSentence) {
    DraftData draft;
    draft.to = "a@example.org";
    draft.attachments = {{"gone", "report.pdf", "application/pdf", 10}};
    // The table is empty, so the id cannot be found and the whole build fails. The sentence names
    // the file, not the id.
    auto built = build_mime(kSender, draft, attachment_table({}));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), "the attachment report.pdf is missing");
}

// Two outcomes are wanted: line breaks in a display name or subject are neutralised and the
// message is built, while a line break or control character inside an address makes the build
// fail.
TEST(BuildMime, HeaderInjectionIsEncodedOrRefusedNeverSplit) {
    DraftData draft;
    draft.to = "Eve\r\nBcc: victim@example.org <eve@example.org>";
    // QChar(0) is added separately because a QString made from a literal would end at its NUL.
    // Once decoded, each run of line breaks reads as one space and the NUL is gone, so "body", NUL
    // and "x" give "bodyx".
    draft.subject = QString("Hi\r\nBcc: victim@example.org\r\n\r\nforged body") + QChar(0) + "x";
    draft.body = "body";
    auto built = build_mime(kSender, draft, {});
    ASSERT_TRUE(built.ok()) << built.error().toStdString();
    const QByteArray head = headers_of(built.value());
    // Trimming the line also catches a Bcc that follows leading white space, as on a folded line.
    for (const QByteArray& line : head.split('\n')) {
        EXPECT_FALSE(line.trimmed().toLower().startsWith("bcc:")) << head.toStdString();
    }
    auto decoded = decode_message(built.value(), 0, FolderRole::Sent);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->subject, "Hi Bcc: victim@example.org forged bodyx");
    // The blank line in the subject must not end the headers early, or "forged body" would turn up
    // in the body.
    EXPECT_EQ(decoded->body.trimmed(), "body");

    const QString injected_addresses[] = {"a@example.org\r\nBcc: b@example.org",
                                          QString("a@example.org") + QChar(0),
                                          "<a@example.org\nX-Evil: 1>"};
    for (const QString& to : injected_addresses) {
        DraftData bad;
        bad.to = to;
        auto refused = build_mime(kSender, bad, {});
        ASSERT_FALSE(refused.ok()) << to.toStdString();
        EXPECT_TRUE(refused.error().contains("line break or a control character"));
        // Bcc does not reach the headers, yet its addresses are held to the same rule as those in
        // To.
        DraftData bad_bcc;
        bad_bcc.to = "ok@example.org";
        bad_bcc.bcc = to;
        EXPECT_FALSE(build_mime(kSender, bad_bcc, {}).ok());
    }
}

// One bad address does not stop the message: it is kept out of the envelope's recipients and
// listed in left_out, while the To header still shows it as typed.
TEST(BuildOutgoing, InvalidAddressStaysInToButNotInTheEnvelope) {
    DraftData draft;
    draft.to = "good@example.org, bad@@example";
    auto built = build_outgoing(kSender, draft, {});
    ASSERT_TRUE(built.ok()) << built.error().toStdString();
    EXPECT_EQ(built.value().envelope.recipients, QStringList{"good@example.org"});
    EXPECT_EQ(built.value().envelope.left_out, QStringList{"bad@@example"});
    EXPECT_TRUE(headers_of(built.value().bytes).contains("bad@@example"));
}

TEST(OfflineSend, ValidatesAsSendingWouldAndReportsTheBuildError) {
    EngineHandle engine = spawn_worker(
        std::make_unique<OfflineBackend>(validating_builder(unavailable_attachments())));
    StoredConfig settings;
    settings.email = "me@example.org";
    DraftData nobody;
    // Holds only a separator and spaces, so no address comes out of it.
    nobody.to = " ; ";
    DraftData fine;
    fine.to = "bob@example.org";
    fine.subject = "offline";
    const struct {
        DraftData draft;
        QString starts;
    } cases[] = {{nobody, "no valid recipients"}, {fine, "SMTP is offline; validated "}};
    // Both cases end in Failed, as nothing can be sent offline. The start of the message tells
    // them apart: a validation error, or word that the draft was validated.
    for (const auto& c : cases) {
        engine.send(send_message_command(settings, c.draft));
        auto failed = engine.wait_event();
        ASSERT_TRUE(failed && failed->get<EngineEvent::Failed>());
        EXPECT_EQ(failed->get<EngineEvent::Failed>()->operation, "send");
        EXPECT_TRUE(failed->get<EngineEvent::Failed>()->message.startsWith(c.starts))
            << failed->get<EngineEvent::Failed>()->message.toStdString();
        // A command is answered by Failed and then Finished. Finished has to be taken here, or the
        // next case would receive it in place of its own Failed.
        auto finished = engine.wait_event();
        ASSERT_TRUE(finished && finished->get<EngineEvent::Finished>());
    }
}
