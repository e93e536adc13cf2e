/*
 * Builds synthetic raw mail messages as bytes, gluing header lines and body parts together with
 * CRLF line ends. One random engine, seeded once, is passed by reference through every builder, so
 * each message depends on the draws made before it, and an extra draw in one builder changes all
 * later text. The message index, not the engine, chooses the shape and the numbers in the headers.
 * Builders return fragments that must fit: header blocks stay open until the caller adds the blank
 * line, and parts end in CRLF so that a boundary can follow.
 */
#include "message_corpus.h"

#include <random>

namespace mail::bench {

namespace {

const char* const kWords[] = {"mail",   "thread", "release", "meeting", "budget", "review",
                              "server", "draft",  "invoice", "update",  "team",   "plan",
                              "report", "client", "patch",   "weekly",  "notes",  "design"};

// Breaks the line after every twelfth word: 200 words give breaks after words 12 to 192, then
// eight words and a trailing space with no line end.
QByteArray words(std::mt19937& rng, int count) {
    QByteArray out;
    std::uniform_int_distribution<int> pick(0, std::size(kWords) - 1);
    for (int i = 0; i < count; ++i) {
        out += kWords[pick(rng)];
        out += (i % 12 == 11) ? "\r\n" : " ";
    }
    return out;
}

// Ends without the blank line, so a caller can still add a header field, as charset_message does,
// before closing the block.
QByteArray headers(std::mt19937& rng, int n, const QByteArray& type) {
    QByteArray h = "From: =?utf-8?q?Sender_" + QByteArray::number(n) + "?= <sender" +
                   QByteArray::number(n % 97) + "@example.org>\r\n";
    h +=
        "To: You <you@example.org>, team@example.org\r\nCc: \"Ops, On Call\" <ops@example.org>\r\n";
    // Five words never reach the twelfth-word break, so no stray CRLF splits the header; trimmed()
    // drops the trailing space.
    h += "Subject: =?utf-8?b?zrjOrc68zrE=?= " + words(rng, 5).trimmed() + "\r\n";
    h += "Date: Tue, 30 Jun 2026 14:05:00 +0000\r\n";
    h += "Message-ID: <msg-" + QByteArray::number(n) + "@example.org>\r\n";
    if (n % 3 == 0) h += "References: <root-" + QByteArray::number(n / 3) + "@example.org>\r\n";
    h += "MIME-Version: 1.0\r\nContent-Type: " + type + "\r\n";
    return h;
}

// The escapes at the end are UTF-8 bytes, so charset has to be utf-8, as both callers pass. The
// words hold no equals sign and need no escaping.
QByteArray text_part(std::mt19937& rng, const char* charset, int size_words) {
    return QByteArray("Content-Type: text/plain; charset=") + charset +
           "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + words(rng, size_words) +
           "Caf=C3=A9 =E2=80=94 fin\r\n";
}

QByteArray html_part(std::mt19937& rng, int size_words) {
    return "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" +
           words(rng, size_words) +
           "</p><p><a href=\"https://example.org\">link</a></p>"
           "</body></html>\r\n";
}

// Wraps the base64 at 76 characters: 24000 bytes encode to 32000 characters, giving 421 full lines
// and a last one of 4, where mid() simply returns what is left.
QByteArray base64_part(std::mt19937& rng, const char* type, const QByteArray& name, int bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& c : data)
        c = static_cast<char>(rng());
    QByteArray encoded;
    const QByteArray b64 = data.toBase64();
    for (qsizetype i = 0; i < b64.size(); i += 76)
        encoded += b64.mid(i, 76) + "\r\n";
    return QByteArray("Content-Type: ") + type + "; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + encoded;
}

// Each part brings its own headers and blank line and must end in CRLF, or the next delimiter
// would not start a line. A nested multipart needs a different boundary from its parent, such as
// "alt" inside "mix".
QByteArray multipart(const QByteArray& boundary, const std::vector<QByteArray>& parts) {
    QByteArray out;
    for (const QByteArray& part : parts)
        out += "--" + boundary + "\r\n" + part;
    return out + "--" + boundary + "--\r\n";
}

QByteArray alternative(std::mt19937& rng, const QByteArray& boundary) {
    return multipart(boundary, {text_part(rng, "utf-8", 120), html_part(rng, 160)});
}

QByteArray charset_message(std::mt19937& rng, int n) {
    static const std::pair<const char*, QByteArray> kTexts[] = {
        {"iso-8859-2", "\xbf\xf3\xb3w \xbf\xf3\xb3w\r\n"},
        {"windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0\r\n"},
        {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4\r\n"},
        {"iso-8859-1", "caf\xe9 cr\xe8me\r\n"},
        {"windows-1252", "\x93quoted\x94 \x80 5\r\n"},
    };
    const auto& [charset, text] = kTexts[n % std::size(kTexts)];
    QByteArray body;
    // Six words never break the line, so each round is one line, closed by the CRLF in text.
    for (int i = 0; i < 20; ++i)
        body += words(rng, 6) + text;
    return headers(rng, n, QByteArray("text/plain; charset=") + charset) +
           "Content-Transfer-Encoding: 8bit\r\n\r\n" + body;
}

QByteArray make_message(std::mt19937& rng, int n) {
    switch (n % 5) {
        case 0:
            return headers(rng, n, "text/plain; charset=utf-8") + "\r\n" + words(rng, 200);
        case 1:
            return headers(rng, n, "multipart/alternative; boundary=\"alt\"") + "\r\n" +
                   alternative(rng, "alt");
        case 2:
            // alternative() returns only the body, so the nested part's Content-Type and blank
            // line are written here.
            return headers(rng, n, "multipart/mixed; boundary=\"mix\"") + "\r\n" +
                   multipart("mix",
                             {"Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n" +
                                  alternative(rng, "alt"),
                              base64_part(rng, "application/pdf", "report.pdf", 24000),
                              base64_part(rng, "image/png", "chart.png", 6000)});
        case 3: {
            const QByteArray inner =
                headers(rng, n + 100000, "multipart/alternative; boundary=\"in\"") + "\r\n" +
                alternative(rng, "in");
            return headers(rng, n, "multipart/mixed; boundary=\"out\"") + "\r\n" +
                   multipart("out", {text_part(rng, "utf-8", 40),
                                     "Content-Type: message/rfc822\r\n\r\n" + inner,
                                     base64_part(rng, "text/csv", "data.csv", 3000)});
        }
        default:
            return charset_message(rng, n);
    }
}

}  // namespace

// With the same seed, a larger count keeps the earlier messages and appends to them. count must
// not be negative, since the cast would make it a huge size to reserve.
std::vector<QByteArray> generate_corpus(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<QByteArray> corpus;
    corpus.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
        corpus.push_back(make_message(rng, n));
    return corpus;
}

}  // namespace mail::bench
