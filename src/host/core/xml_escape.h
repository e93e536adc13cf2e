#pragma once

#include <QString>

namespace host {

// XML text: "&", "<" and ">" become entities.
QString xml_escape_text(const QString& text);
// An attribute value in double quotes: also '"' and "'".
QString xml_escape_attribute(const QString& text);

}  // namespace host
