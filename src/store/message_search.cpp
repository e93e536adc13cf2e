#include "store/message_search.h"

#include <algorithm>
#include <array>

namespace mail {

namespace {

// Latin letters as the cache's word index reads them: without case and
// without diacritics ("É" and "é" read as "e"), so both searches find the
// same words. One entry per character of the Latin blocks, made once.
constexpr char16_t kLatinEnd = 0x250;

const char16_t* latin_fold() {
    static const std::array<char16_t, kLatinEnd> table = [] {
        std::array<char16_t, kLatinEnd> t{};
        for (char16_t c = 0; c < kLatinEnd; ++c) {
            const QString decomposed = QString(QChar(c)).normalized(QString::NormalizationForm_KD);
            const QChar base = decomposed.isEmpty() ? QChar(c) : decomposed.front();
            t[c] = base.toCaseFolded().unicode();
        }
        return t;
    }();
    return table.data();
}

// A word as the matcher wants it: most words people type are Latin letters,
// and for those a plain loop over the text, folding each character through
// the table, is several times faster than the general Unicode comparison.
struct Word {
    QString text;        // case-folded, Latin letters without diacritics
    bool latin = false;  // every character folds inside the table
};

bool holds(QStringView text, const Word& word) {
    if (!word.latin) return text.contains(word.text, Qt::CaseInsensitive);
    const char16_t* fold = latin_fold();
    const char16_t* h = text.utf16();
    const char16_t* w = reinterpret_cast<const char16_t*>(word.text.constData());
    const qsizetype n = text.size();
    const qsizetype m = word.text.size();
    if (m == 0) return true;
    auto folded = [fold](char16_t c) { return c < kLatinEnd ? fold[c] : c; };
    const char16_t first = w[0];
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (folded(h[i]) != first) continue;
        qsizetype j = 1;
        while (j < m && folded(h[i + j]) == w[j])
            ++j;
        if (j == m) return true;
    }
    return false;
}

bool address_holds(const MailAddress& address, const Word& word) {
    return holds(address.email, word) || (address.name && holds(*address.name, word));
}

bool word_in(const MailMessage& message, const Word& word) {
    if (holds(message.subject, word) || address_holds(message.from, word)) return true;
    for (const MailAddress& to : message.to)
        if (address_holds(to, word)) return true;
    for (const MailAddress& cc : message.cc)
        if (address_holds(cc, word)) return true;
    return holds(QStringView(message.body).left(kMaxSearchedBodyChars), word);
}

std::vector<Word> prepared(const QStringList& words) {
    const char16_t* fold = latin_fold();
    std::vector<Word> out;
    out.reserve(std::size_t(words.size()));
    for (const QString& word : words) {
        Word prepared{word, true};
        for (QChar& c : prepared.text) {
            if (c.unicode() >= kLatinEnd) {
                prepared.latin = false;
                break;
            }
            c = QChar(fold[c.unicode()]);
        }
        if (!prepared.latin) prepared.text = word;
        out.push_back(std::move(prepared));
    }
    return out;
}

bool matches_all(const MailMessage& message, const std::vector<Word>& words) {
    if (words.empty()) return false;
    for (const Word& word : words)
        if (!word_in(message, word)) return false;
    return true;
}

QString folded(const QString& query) {
    return query.simplified().toCaseFolded();
}

}  // namespace

QStringList search_words(const QString& query) {
    return folded(query).split(u' ', Qt::SkipEmptyParts);
}

bool message_matches(const MailMessage& message, const QStringList& words) {
    return matches_all(message, prepared(words));
}

std::vector<std::size_t> search_mailbox(const MessageCollection& mailbox, const QString& account,
                                        const QString& query,
                                        const std::vector<std::size_t>* within) {
    const std::vector<Word> words = prepared(search_words(query));
    std::vector<std::size_t> found;
    if (words.empty()) return found;
    const std::vector<MailMessage>& messages = mailbox.messages;
    auto consider = [&](std::size_t at) {
        const MailMessage& message = messages[at];
        if (message.folder == FolderRole::Trash || !of_account(message, account)) return;
        if (matches_all(message, words)) found.push_back(at);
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
