/*
 * Replaces XML's markup characters with entities in a single pass; the two public functions share
 * that pass and differ only in whether both quote characters are replaced too.
 */
#include "host/core/xml_escape.h"

namespace host {

namespace {

// What has been written is not scanned again, so each input character is escaped once. Input that
// already holds entities is escaped a second time: "&lt;" comes out as "&amp;lt;".
QString escape(const QString& text, bool attribute) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                if (attribute)
                    out += QLatin1String("&quot;");
                else
                    out += c;
                break;
            case '\'':
                if (attribute)
                    out += QLatin1String("&apos;");
                else
                    out += c;
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

QString xml_escape_text(const QString& text) {
    return escape(text, false);
}

QString xml_escape_attribute(const QString& text) {
    return escape(text, true);
}

}  // namespace host
