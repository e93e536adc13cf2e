#pragma once

#include <QByteArray>
#include <QString>

namespace mail {

// A readable plain-text rendering of an HTML body, for messages that have no
// text part: block elements start new lines, entities are decoded, scripts,
// styles and the head are dropped, runs of white space collapse as a browser
// would show them, and <pre> keeps its layout.
QString html_to_text(const QString& html);

// The HTML as UTF-8 with every tag that would nest deeper than the parser can
// afford left out (the text stays); what every HTML reader here parses.
QByteArray bounded_html(const QString& html);

}  // namespace mail
