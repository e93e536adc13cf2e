/*
 * Splits typed recipient text into addresses, judges a single address and converts it for the
 * wire. address_problem measures the whole address, finds the "@" through at_sign, then checks the
 * local part and the domain apart, returning the first reason found. envelope_address splits with
 * the same at_sign but does not test for failure, so address_problem has to pass first. The
 * functions share no state beyond the length limits.
 */
#include "engine/outgoing/address.h"

#include <QHostAddress>
#include <QUrl>

namespace mail {

namespace {

// RFC 5321 §4.5.3.1: the longest local part and path a server must accept.
constexpr qsizetype kMaxLocalPart = 64;
constexpr qsizetype kMaxAddress = 254;
// Measured on the ASCII form of the domain, not on the text as typed.
constexpr qsizetype kMaxDomain = 253;
constexpr qsizetype kMaxLabel = 63;

bool is_atext(QChar c) {
    // The range 0x80 to 0x9f holds control characters and is refused; "é" (0xe9) passes.
    // Characters beyond the 16-bit range arrive as two surrogate halves, which pass as well.
    if (c.unicode() > 0x7f) return c.unicode() >= 0xa0;  // RFC 6531 UTF-8 local parts
    if (c.isLetterOrNumber()) return true;
    return QStringLiteral("!#$%&'*+-/=?^_`{|}~").contains(c);
}

QString dot_atom_problem(const QString& local) {
    if (local.startsWith('.') || local.endsWith('.') || local.contains(QLatin1String(".."))) {
        return "the part before \"@\" has a misplaced dot";
    }
    for (const QChar c : local) {
        if (c != '.' && !is_atext(c)) {
            return QString("the part before \"@\" contains the character '%1'").arg(c);
        }
    }
    return {};
}

// The length of a quoted local part including both quotes, or -1.
qsizetype quoted_length(const QString& text) {
    // Starts after the opening quote. For "a b" in quotes the closing quote is at index 4, so the
    // result is 5, the index where at_sign expects the "@".
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '\\') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // local part. One at the very end has nothing to escape and fails.
            if (i + 1 >= text.size() || text[i + 1].unicode() < 0x20) return -1;
            ++i;
        } else if (c == '"') {
            return i + 1;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return -1;
        }
    }
    return -1;
}

QString literal_problem(const QString& domain) {
    const QString inner = domain.mid(1, domain.size() - 2);
    if (inner.startsWith(QLatin1String("IPv6:"), Qt::CaseInsensitive)) {
        QHostAddress v6(inner.mid(5));
        if (v6.protocol() == QAbstractSocket::IPv6Protocol) return {};
    } else {
        QHostAddress v4(inner);
        // The dot count insists on all four numbers, since address parsers may also take short
        // forms such as 127.1.
        if (v4.protocol() == QAbstractSocket::IPv4Protocol && inner.count('.') == 3) return {};
    }
    return "the address literal " + domain + " is not an IP address";
}

QString domain_problem(const QString& domain) {
    if (domain.isEmpty()) return "nothing follows \"@\"";
    if (domain.startsWith('[') && domain.endsWith(']')) return literal_problem(domain);
    // The limits below apply to this form because it is what goes on the wire, and it can be
    // longer than the typed name.
    const QByteArray ace = QUrl::toAce(domain);
    if (ace.isEmpty()) return "the domain " + domain + " is not a valid host name";
    if (ace.size() > kMaxDomain) return "the domain is too long";
    // A dot is not required: a single label such as localhost passes.
    for (const QByteArray& label : ace.split('.')) {
        if (label.isEmpty() || label.size() > kMaxLabel || label.startsWith('-') ||
            label.endsWith('-')) {
            return "the domain " + domain + " is not a valid host name";
        }
        for (const char c : label) {
            const bool ldh = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-';
            if (!ldh) return "the domain " + domain + " is not a valid host name";
        }
    }
    return {};
}

// Splits at the "@" that ends the local part; -1 when there is none.
qsizetype at_sign(const QString& address) {
    if (address.startsWith('"')) {
        const qsizetype n = quoted_length(address);
        // The "@" must directly follow the closing quote; one inside the quotes belongs to the
        // local part.
        return n > 0 && n < address.size() && address[n] == '@' ? n : -1;
    }
    // The first "@" is enough: a second one would fall into the domain, where it is refused.
    return address.indexOf('@');
}

}  // namespace

std::vector<MailAddress> parse_address_list(const QString& text) {
    std::vector<MailAddress> out;
    qsizetype start = 0;
    // Runs one past the last character so that the end counts as a separator. In "a@x; b@y" pieces
    // end at 3 and at 8, the size of the text.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != ';') continue;
        const QString piece = text.mid(start, i - start).trimmed();
        start = i + 1;
        if (piece.isEmpty()) continue;
        const qsizetype open = piece.indexOf('<');
        const qsizetype close = open < 0 ? -1 : piece.indexOf('>', open + 1);
        if (close < 0) {
            out.push_back(MailAddress{piece, std::nullopt});
            continue;
        }
        QString name = piece.left(open).trimmed();
        while (name.startsWith('"'))
            name.remove(0, 1);
        while (name.endsWith('"'))
            name.chop(1);
        out.push_back(MailAddress::make(name, piece.mid(open + 1, close - open - 1).trimmed()));
    }
    return out;
}

QString address_problem(const QString& address) {
    if (address.isEmpty()) return "it is empty";
    // Limits count UTF-8 bytes, not characters: "é" counts as two.
    if (address.toUtf8().size() > kMaxAddress) return "it is too long";
    const qsizetype at = at_sign(address);
    if (at < 0) return "it has no \"@\" after a valid local part";
    if (at == 0) return "nothing comes before \"@\"";
    const QString local = address.left(at);
    if (local.toUtf8().size() > kMaxLocalPart) return "the part before \"@\" is too long";
    if (!local.startsWith('"')) {
        if (QString p = dot_atom_problem(local); !p.isEmpty()) return p;
    }
    return domain_problem(address.mid(at + 1));
}

QString envelope_address(const QString& address) {
    const qsizetype at = at_sign(address);
    const QString domain = address.mid(at + 1);
    // An address literal is not a host name, so it skips the ASCII conversion.
    if (domain.startsWith('[')) return address;
    return address.left(at + 1) + QString::fromLatin1(QUrl::toAce(domain));
}

}  // namespace mail
