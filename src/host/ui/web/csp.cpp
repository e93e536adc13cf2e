/*
 * Reads the policies an HTML document declares in its meta tags and answers whether a load may
 * come from a URL. Each policy text becomes a map from directive to source list. A load must pass
 * all the maps, and it passes one when the single directive chosen for its type has a matching
 * source or no directive applies. With no policy declared, everything is allowed.
 */
#include "host/ui/web/csp.h"

#include <QRegularExpression>

#include "host/ui/web/tag_scan.h"

namespace host::web {

namespace {

QString directive_for(ResourceType type) {
    switch (type) {
        case ResourceType::Image:
            return "img-src";
        case ResourceType::StyleSheet:
            return "style-src";
        case ResourceType::Script:
            return "script-src";
        case ResourceType::Font:
            return "font-src";
        case ResourceType::Media:
            return "media-src";
        case ResourceType::Document:
            return "frame-src";
        case ResourceType::Raw:
            return "connect-src";
        case ResourceType::Other:
            break;
    }
    return "default-src";
}

// The ampersand is decoded last so that text is decoded only once: "&amp;lt;" becomes "&lt;" and
// not "<".
QString decode_entities(QString text) {
    text.replace("&quot;", "\"").replace("&#39;", "'").replace("&#x27;", "'");
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    return text;
}

}  // namespace

void ContentSecurityPolicy::add(const QString& text) {
    Policy policy;
    for (const QString& part : text.split(';', Qt::SkipEmptyParts)) {
        QStringList tokens = part.simplified().split(' ', Qt::SkipEmptyParts);
        if (tokens.isEmpty()) continue;
        const QString name = tokens.takeFirst().toLower();
        // The first occurrence of a directive is the one that counts.
        if (!policy.contains(name)) policy.insert(name, tokens);
    }
    policies_.push_back(std::move(policy));
}

bool ContentSecurityPolicy::allows(const QUrl& url, ResourceType type) const {
    for (const Policy& policy : policies_)
        if (!policy_allows(policy, url, type)) return false;
    return true;
}

bool ContentSecurityPolicy::policy_allows(const Policy& policy, const QUrl& url,
                                          ResourceType type) {
    QString directive = directive_for(type);
    // One directive decides, and lists are not merged. Under "default-src 'none'; img-src https:"
    // an image is judged by img-src alone, while a font falls back to default-src and is refused.
    // Frames try child-src in between.
    if (!policy.contains(directive) && directive == "frame-src") directive = "child-src";
    if (!policy.contains(directive)) directive = "default-src";
    if (!policy.contains(directive)) return true;
    for (const QString& source : policy.value(directive))
        if (source_matches(source, url)) return true;
    return false;
}

bool ContentSecurityPolicy::source_matches(const QString& raw, const QUrl& url) {
    const QString source = raw.toLower();
    const QString scheme = url.scheme().toLower();
    if (source.startsWith('\''))
        return false;  // 'none', 'self' (a data: document has no origin), keywords
    // The star covers web schemes only, so a data: load needs an explicit "data:" source.
    if (source == "*") return scheme == "http" || scheme == "https";
    if (source.endsWith(':') && !source.contains('/')) {
        const QString wanted = source.chopped(1);
        // "http:" also admits the same load over https.
        return scheme == wanted || (wanted == "http" && scheme == "https");
    }
    // A host source: [scheme://]host[:port][/path].
    QString rest = source;
    // The order of the cuts matters: the scheme goes first because its "//" would be taken for the
    // start of the path, and the path goes before the port because a colon in the path would be
    // taken for the port separator.
    QString source_scheme;
    if (const qsizetype at = rest.indexOf("://"); at >= 0) {
        source_scheme = rest.left(at);
        rest = rest.mid(at + 3);
    }
    if (!source_scheme.isEmpty()) {
        if (scheme != source_scheme && !(source_scheme == "http" && scheme == "https"))
            return false;
    } else if (scheme != "http" && scheme != "https") {
        return false;
    }
    QString path;
    if (const qsizetype slash = rest.indexOf('/'); slash >= 0) {
        path = rest.mid(slash);
        rest = rest.left(slash);
    }
    QString port;
    if (const qsizetype colon = rest.lastIndexOf(':'); colon >= 0) {
        port = rest.mid(colon + 1);
        rest = rest.left(colon);
    }
    const QString host = url.host().toLower();
    if (rest.startsWith("*.")) {
        // Dropping only the star keeps the dot: "*.b.test" looks for the ending ".b.test", so
        // "a.b.test" matches while "b.test" and "ab.test" do not.
        if (!host.endsWith(rest.mid(1))) return false;
    } else if (host != rest) {
        return false;
    }
    if (!port.isEmpty() && port != "*") {
        const int default_port = scheme == "https" ? 443 : 80;
        if (url.port(default_port) != port.toInt()) return false;
    }
    if (!path.isEmpty() && path != "/") {
        const QString load_path = url.path();
        // A trailing slash means a prefix: "/img/" admits "/img/a.png", while "/img" admits only
        // that exact path.
        if (path.endsWith('/') ? !load_path.startsWith(path) : load_path != path) return false;
    }
    return true;
}

ContentSecurityPolicy ContentSecurityPolicy::from_document(const QString& html) {
    ContentSecurityPolicy csp;
    // Each expression runs on one tag's text only, so many '<meta' without a
    // '>' cost no more than reading them once.
    static const QRegularExpression policy_meta(
        R"re(http-equiv\s*=\s*["']?\s*content-security-policy)re",
        QRegularExpression::CaseInsensitiveOption);
    // Only white space may stand between the name and the equals sign, so the "content" in
    // "content-security-policy" is not mistaken for the attribute.
    static const QRegularExpression content(
        R"re(\bcontent\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re",
        QRegularExpression::CaseInsensitiveOption);
    for_each_start_tag(html, u"meta", [&](qsizetype begin, qsizetype end) {
        const QString tag = html.mid(begin, end - begin);
        if (!policy_meta.match(tag).hasMatch()) return;
        const auto m = content.match(tag);
        if (!m.hasMatch()) return;
        QString value = m.captured(1);
        if (value.isEmpty()) value = m.captured(2);
        if (value.isEmpty()) value = m.captured(3);
        csp.add(decode_entities(value));
    });
    return csp;
}

}  // namespace host::web
