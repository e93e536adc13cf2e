/*
 * Splits a mailto: URI into the address part and the query, decodes each piece by itself, and
 * gathers the results in one set of fields. Addresses from the path and from repeated query fields
 * are joined into comma-separated lists. Cleaning comes last, so its limits apply to the joined
 * lists and not to single pieces.
 */
#include "actions/mailto.h"

#include <QByteArray>
#include <QStringList>

#include "store/draft_bounds.h"

namespace mail {

namespace {

constexpr std::size_t kMaxAddressChars = 8192;
constexpr std::size_t kMaxSubjectChars = 998;
constexpr std::size_t kMaxBodyChars = 262144;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding as UTF-8; an escape that is not two hex digits stays as
// written, and "+" is a plus (RFC 6068 has no form encoding).
QString decode(QStringView part) {
    const QByteArray bytes = part.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as written. "%2C"
        // gives 2 * 16 + 12 = 44, a comma.
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            const int hi = hex_value(bytes[i + 1]);
            const int lo = hex_value(bytes[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(bytes[i]);
    }
    // UTF-8 is read only once all bytes are collected, because one character can span several
    // escapes: "%C3%A9" is a single é.
    return QString::fromUtf8(out);
}

void append_addresses(QString& field, const QString& value) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) return;
    if (!field.isEmpty()) field += ", ";
    field += trimmed;
}

}  // namespace

bool is_mailto(const QString& text) {
    return text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

std::optional<MailtoFields> parse_mailto(const QString& uri) {
    if (!is_mailto(uri)) return std::nullopt;
    // Skips the seven characters of "mailto:" and applies the length limit before any splitting or
    // decoding.
    const QStringView rest = QStringView(uri).mid(7, kMaxMailtoChars);
    const qsizetype query_at = rest.indexOf('?');
    MailtoFields fields;
    append_addresses(fields.to, decode(query_at < 0 ? rest : rest.left(query_at)));
    if (query_at >= 0) {
        // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its value
        // and does not start a new pair.
        for (QStringView pair : rest.mid(query_at + 1).split('&')) {
            const qsizetype eq = pair.indexOf('=');
            // Drops pairs with no '=' and pairs with an empty name.
            if (eq <= 0) continue;
            const QString name = decode(pair.left(eq)).trimmed().toLower();
            const QString value = decode(pair.mid(eq + 1));
            if (name == "to") {
                append_addresses(fields.to, value);
            } else if (name == "cc") {
                append_addresses(fields.cc, value);
            } else if (name == "bcc") {
                append_addresses(fields.bcc, value);
            } else if (name == "subject") {
                // A repeated subject or body replaces the earlier one, unlike addresses, which add
                // up.
                fields.subject = value;
            } else if (name == "body") {
                fields.body = value;
            }
            // Everything else (attach, attachment, in-reply-to, ...) is ignored.
        }
    }
    fields.to = clean_text(fields.to, kMaxAddressChars, false);
    fields.cc = clean_text(fields.cc, kMaxAddressChars, false);
    fields.bcc = clean_text(fields.bcc, kMaxAddressChars, false);
    fields.subject = clean_text(fields.subject, kMaxSubjectChars, false);
    QString body = fields.body;
    // CRLF must go first; otherwise the '\r' step would turn each pair into two newlines.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
    fields.body = clean_text(body, kMaxBodyChars, true);
    return fields;
}

}  // namespace mail
