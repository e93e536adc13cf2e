#pragma once

#include <QString>
#include <QStringView>
#include <functional>

namespace host::web {

// Calls on_tag for every start tag named `name` (ASCII, matched without
// regard to case, followed by a character that cannot continue a name) with
// its text from '<' to the first '>' after it, both included. Tags do not
// overlap: the next search starts after that '>'. Linear in the input however
// many names lack their '>': once no '>' is left, nothing more can match.
void for_each_start_tag(const QString& html, QStringView name,
                        const std::function<void(qsizetype begin, qsizetype end)>& on_tag);

}  // namespace host::web
