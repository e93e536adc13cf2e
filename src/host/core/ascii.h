#pragma once

#include <QString>

namespace host {

// Lower-cases A-Z only. Protocol words, domains and file extensions compare
// this way; QString::toLower would also fold letters of other scripts by the
// current locale's rules.
inline QString ascii_lower(QString text) {
    for (QChar& c : text)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return text;
}

}  // namespace host
