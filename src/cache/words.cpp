/*
 * Prepares text for the word index and turns a typed query into an FTS5 expression, both through
 * the host's search functions.
 */
#include "cache/words.h"

#include "host/core/search/search_catalog.h"

namespace mail::cache {

namespace {

// As in the host's catalogue: the first 16 K characters of a body are indexed.
constexpr qsizetype kMaxIndexedChars = 16 * 1024;

// Doubling an inner quote keeps it inside the FTS5 string: a"b becomes "a""b".
QString phrase(const QString& word) {
    QString escaped = word;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

}  // namespace

QString subject_words(const QString& subject) {
    return host::search::normalize_search_text(subject);
}

QString people_words(const CachedHeader& header) {
    return host::search::normalize_search_text(header.from + u' ' + header.to + u' ' + header.cc);
}

QString body_words(const QString& text) {
    return host::search::normalize_search_text(QStringView(text).left(kMaxIndexedChars));
}

// FTS5 reads phrases separated by spaces as all required. The tokens hello and wor give "hello"
// "wor"*, so wor also finds world. Surplus words are cut before the star is added, so it falls on
// the last word kept.
QString match_expression(const QString& query) {
    std::vector<QString> words =
        host::search::index_tokens(QStringView(query).left(host::search::kMaxQueryChars));
    if (words.size() > host::search::kMaxQueryWords) words.resize(host::search::kMaxQueryWords);
    QString out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!out.isEmpty()) out += u' ';
        out += phrase(words[i]);
        if (i + 1 == words.size()) out += u'*';
    }
    return out;
}

}  // namespace mail::cache
