/*
 * Looks up texts by key and fills in their arguments. t() and t_args() go to embedded(), which
 * parses the built-in resource on first use and keeps it, then through Catalog::format to fill().
 * A missing resource or key is logged, and the key itself is shown.
 */
#include "host/core/i18n.h"

#include <QFile>

#include "host/core/log.h"

// Resource initialisers live in the global namespace.
static void init_catalogue_resource() {
    // Registers the resource explicitly, since a linker may drop its automatic registration from a
    // static library. It has to run before the file is opened.
    Q_INIT_RESOURCE(catalogue);
}

namespace host::i18n {

namespace {

// Replaces `{ $name }` with its argument; an unknown name is kept in the
// Fluent way, as `{$name}`, so the gap is visible.
QString fill(const QString& pattern, const Args& args) {
    QString out;
    out.reserve(pattern.size());
    qsizetype i = 0;
    // "Hi { $name }!" with name Ann becomes "Hi Ann!". The scan moves on in the pattern only, so
    // braces inside an argument are not expanded. An unclosed brace ends the loop and the rest is
    // copied as it stands.
    while (i < pattern.size()) {
        const qsizetype open = pattern.indexOf('{', i);
        if (open < 0) break;
        const qsizetype close = pattern.indexOf('}', open);
        if (close < 0) break;
        out += pattern.mid(i, open - i);
        const QString inner = pattern.mid(open + 1, close - open - 1).trimmed();
        if (inner.startsWith('$')) {
            const QString name = inner.mid(1);
            auto found = std::find_if(args.begin(), args.end(),
                                      [&](const auto& arg) { return arg.first == name; });
            out += found != args.end() ? found->second : "{" + inner + "}";
        } else if (inner.size() >= 2 && inner.startsWith('"') && inner.endsWith('"')) {
            out += inner.mid(1, inner.size() - 2);  // string literal placeable
        } else {
            out += pattern.mid(open, close - open + 1);
        }
        i = close + 1;
    }
    out += pattern.mid(i);
    return out;
}

}  // namespace

Catalog Catalog::parse(const QString& source) {
    Catalog catalog;
    for (const QString& raw : source.split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype eq = line.indexOf('=');
        // The first '=' divides the line, so the text may contain more of them. Lines with no '='
        // or no key are skipped.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        // When a key occurs twice, the later line wins.
        catalog.messages_.insert(key, line.mid(eq + 1).trimmed());
    }
    return catalog;
}

QString Catalog::format(const QString& key, const Args& args) const {
    auto it = messages_.constFind(key);
    if (it == messages_.constEnd()) {
        log::warn("missing catalogue message", {{"key", key}});
        return key;
    }
    return fill(*it, args);
}

const Catalog& embedded() {
    static const Catalog catalog = [] {
        init_catalogue_resource();
        QFile file(":/host/catalogue/en-US.ftl");
        if (!file.open(QIODevice::ReadOnly)) {
            log::warn("embedded catalogue missing");
            return Catalog{};
        }
        return Catalog::parse(QString::fromUtf8(file.readAll()));
    }();
    return catalog;
}

QString t(const QString& key) {
    return embedded().format(key);
}
QString t_args(const QString& key, const Args& args) {
    return embedded().format(key, args);
}

}  // namespace host::i18n
