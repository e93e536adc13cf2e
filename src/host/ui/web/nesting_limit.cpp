#include "host/ui/web/nesting_limit.h"

#include <QHash>
#include <QSet>
#include <QStringView>
#include <initializer_list>
#include <vector>

#include "host/ui/web/markup_scanner.h"

namespace host::web {

namespace {

bool is_void(const QString& name) {
    static const QSet<QString> kVoid{"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                     "input", "link", "meta", "param", "source", "track", "wbr"};
    return kVoid.contains(name);
}

// Searches the open elements from the innermost outwards for one of `names`,
// stopping at any of `bounds`; the index found, or -1.
qsizetype innermost(const std::vector<QString>& open, std::initializer_list<QStringView> names,
                    std::initializer_list<QStringView> bounds) {
    for (qsizetype i = qsizetype(open.size()) - 1; i >= 0; --i) {
        for (QStringView name : names)
            if (open[i] == name) return i;
        for (QStringView bound : bounds)
            if (open[i] == bound) return -1;
    }
    return -1;
}

// A start tag that ends the sibling before it: the open elements it closes.
void close_implied(std::vector<QString>& open, const QString& name) {
    qsizetype at = -1;
    if (name == u"p" || name == u"option") {
        if (!open.empty() && open.back() == name) at = qsizetype(open.size()) - 1;
    } else if (name == u"li") {
        at = innermost(open, {u"li"}, {u"ul", u"ol"});
    } else if (name == u"dt" || name == u"dd") {
        at = innermost(open, {u"dt", u"dd"}, {u"dl"});
    } else if (name == u"tr") {
        at = innermost(open, {u"tr"}, {u"table"});
    } else if (name == u"td" || name == u"th") {
        at = innermost(open, {u"td", u"th"}, {u"tr", u"table"});
    }
    if (at >= 0) open.resize(std::size_t(at));
}

}  // namespace

QString limit_nesting(const QString& html) {
    std::vector<QString> open;          // the elements kept, innermost last
    QHash<QString, qsizetype> dropped;  // elements left out and not closed yet
    QString out;
    qsizetype copied = 0;
    auto leave_out = [&](const MarkupTag& tag) {
        if (copied == 0) out.reserve(html.size());
        out += QStringView(html).mid(copied, tag.begin - copied);
        copied = tag.end;
    };
    MarkupScanner(html).run(
        [&](const MarkupTag& tag) {
            if (tag.name.isEmpty()) return;
            if (tag.closing) {
                if (auto it = dropped.find(tag.name); it != dropped.end()) {
                    if (--it.value() == 0) dropped.erase(it);
                    return leave_out(tag);
                }
                // Only the kept elements are searched, so this stays bounded.
                if (const qsizetype at = innermost(open, {tag.name}, {}); at >= 0)
                    open.resize(std::size_t(at));
                return;
            }
            if (tag.self_closed || is_void(tag.name)) return;
            close_implied(open, tag.name);
            if (qsizetype(open.size()) >= kMaxElementNesting) {
                ++dropped[tag.name];
                return leave_out(tag);
            }
            open.push_back(tag.name);
        },
        [](qsizetype) {});
    if (copied == 0) return html;
    out += QStringView(html).mid(copied);
    return out;
}

}  // namespace host::web
