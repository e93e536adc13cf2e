#pragma once

// mailto: URIs (RFC 6068) handed to Mail by the desktop or another program.
// They come from anywhere (a web page's link can carry one), so only the five
// fields a user sees before sending are read, every value is bounded and
// cleaned, and fields that could act without the user's eye are ignored:
// "attach" and its relatives (a known way to make a client attach local
// files silently) and any header other than to, cc, bcc, subject and body.

#include <QString>
#include <optional>

namespace mail {

// A URI is read only up to this many characters: far more than any real link
// (browsers stop near 2 MB), and the body keeps at most a draft's worth anyway.
inline constexpr qsizetype kMaxMailtoChars = 2 * 1024 * 1024;

struct MailtoFields {
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QString body;
    bool operator==(const MailtoFields&) const = default;
};

// Whether the text starts with the scheme "mailto:" (any letter case).
bool is_mailto(const QString& text);
// The fields of a mailto: URI, percent-decoded as UTF-8 and cleaned like action
// text; none when the text is not a mailto: URI.
std::optional<MailtoFields> parse_mailto(const QString& uri);

}  // namespace mail
