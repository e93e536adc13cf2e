#include "store/message_search.h"

#include <algorithm>

namespace mail {

namespace {

bool holds(QStringView text, const QString& word) {
    return text.contains(word, Qt::CaseInsensitive);
}

bool address_holds(const MailAddress& address, const QString& word) {
    return holds(address.email, word) || (address.name && holds(*address.name, word));
}

bool word_in(const MailMessage& message, const QString& word) {
    if (holds(message.subject, word) || address_holds(message.from, word)) return true;
    for (const MailAddress& to : message.to)
        if (address_holds(to, word)) return true;
    for (const MailAddress& cc : message.cc)
        if (address_holds(cc, word)) return true;
    return holds(QStringView(message.body).left(kMaxSearchedBodyChars), word);
}

QString folded(const QString& query) {
    return query.simplified().toCaseFolded();
}

}  // namespace

QStringList search_words(const QString& query) {
    return folded(query).split(u' ', Qt::SkipEmptyParts);
}

bool message_matches(const MailMessage& message, const QStringList& words) {
    if (words.isEmpty()) return false;
    for (const QString& word : words)
        if (!word_in(message, word)) return false;
    return true;
}

bool searched_account(const MailMessage& message, const QString& account) {
    return message.account.isEmpty() || message.account == account;
}

std::vector<std::size_t> search_mailbox(const MessageCollection& mailbox, const QString& account,
                                        const QString& query,
                                        const std::vector<std::size_t>* within) {
    const QStringList words = search_words(query);
    std::vector<std::size_t> found;
    if (words.isEmpty()) return found;
    const std::vector<MailMessage>& messages = mailbox.messages;
    auto consider = [&](std::size_t at) {
        const MailMessage& message = messages[at];
        if (message.folder == FolderRole::Trash || !searched_account(message, account)) return;
        if (message_matches(message, words)) found.push_back(at);
    };
    if (within) {
        for (std::size_t at : *within)
            if (at < messages.size()) consider(at);
        return found;  // already newest first
    }
    for (std::size_t at = 0; at < messages.size(); ++at)
        consider(at);
    std::sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) {
        if (messages[a].date != messages[b].date) return messages[a].date > messages[b].date;
        return a > b;
    });
    return found;
}

bool refines(const QString& query, const QString& earlier) {
    const QString before = folded(earlier);
    return !before.isEmpty() && folded(query).startsWith(before);
}

}  // namespace mail
