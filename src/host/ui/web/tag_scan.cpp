/*
 * Walks the markup once, testing the characters after each '<' against the wanted name and handing
 * every match to the callback as a half-open range.
 */
#include "host/ui/web/tag_scan.h"

namespace host::web {

namespace {

bool continues_name(QChar c) {
    return (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'_';
}

}  // namespace

void for_each_start_tag(const QString& html, QStringView name,
                        const std::function<void(qsizetype begin, qsizetype end)>& on_tag) {
    const qsizetype n = html.size();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype lt = html.indexOf(u'<', pos);
        if (lt < 0) return;
        const qsizetype after = lt + 1 + name.size();
        // With "img", "<IMG src" matches and "<img2" does not, while "<img-x" does, because '-'
        // ends a name here.
        const bool named =
            after <= n &&
            QStringView(html).mid(lt + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
            (after == n || !continues_name(html.at(after)));
        if (!named) {
            pos = lt + 1;
            continue;
        }
        const qsizetype gt = html.indexOf(u'>', after);
        if (gt < 0) return;
        on_tag(lt, gt + 1);
        pos = gt + 1;
    }
}

}  // namespace host::web
