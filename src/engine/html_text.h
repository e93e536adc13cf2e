#pragma once

#include <QString>

namespace mail {

// A readable plain-text rendering of an HTML body, for messages that have no
// text part: block elements start new lines, entities are decoded, scripts,
// styles and the head are dropped, runs of white space collapse as a browser
// would show them, and <pre> keeps its layout.
QString html_to_text(const QString& html);

}  // namespace mail
