#pragma once

#include <QString>

#include "cache/cache_types.h"

namespace mail::cache {

// The text the word index holds for a message, normalised as the host's search
// catalogue normalises (lower case, no diacritics, words split by spaces).
QString subject_words(const QString& subject);
QString people_words(const CachedHeader& header);
// Only the opening of a long body: it says what the message is about, and a
// few huge bodies must not multiply the index.
QString body_words(const QString& text);

// An FTS5 expression: every word of the query as a quoted phrase, the last also
// as a prefix; empty when the query holds no word. Nothing typed is ever read
// as query syntax.
QString match_expression(const QString& query);

}  // namespace mail::cache
