#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

#include "store/collection.h"

namespace mail {

// The body text a search reads of each message: as much as the cache's word
// index holds of a body, so both searches agree, and a few huge bodies cannot
// make every keystroke slow.
inline constexpr qsizetype kMaxSearchedBodyChars = 16 * 1024;

// The words of a query, case-folded; empty when it holds none.
QStringList search_words(const QString& query);

// Whether the message holds every word (search_words) in its subject, its
// people (sender, recipients, copies: names and addresses) or its body,
// ignoring case, and diacritics on Latin letters as the cache's word index
// does ("zoe" finds "Zoë"). No words match nothing.
bool message_matches(const MailMessage& message, const QStringList& words);

// Every message of the account outside Trash that matches the query, as
// positions in mailbox.messages, newest first (equal dates: the later
// inserted first). Nothing is cut: a mailbox of any size is searched whole.
// With `within` (the answer to a query this one refines, on the same
// mailbox revision), only those positions are tried again.
std::vector<std::size_t> search_mailbox(const MessageCollection& mailbox, const QString& account,
                                        const QString& query,
                                        const std::vector<std::size_t>* within = nullptr);

// Whether every message matching `query` also matches `earlier`, judged from
// the texts alone: the new query extends the earlier one as typed.
bool refines(const QString& query, const QString& earlier);

}  // namespace mail
