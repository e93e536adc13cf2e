// Search text comes from the search field and from any program on the
// session bus (the desktop's search provider). Whatever it holds, it must be
// read as words to look for, never as query syntax: a query never fails, it
// only returns entries of the catalogue, within the page asked for; and an
// entry whose title is the very text searched for is always found.
//
// Input: the query as UTF-16 (two bytes per unit, so unpaired surrogates
// occur too).
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/core/search/search_catalog.h"

namespace {

using host::search::SearchCatalog;
using host::search::SearchEntry;

const QString kTarget = QStringLiteral("mail.message:target");

SearchCatalog& catalogue() {
    static std::unique_ptr<SearchCatalog> instance = [] {
        auto opened = SearchCatalog::open_in_memory("fuzz");
        if (!opened) std::abort();
        return std::move(opened.value());
    }();
    return *instance;
}

std::vector<SearchEntry> entries_with_title(const QString& title) {
    std::vector<SearchEntry> entries;
    entries.push_back({"mail.message:1", "Dinner on Friday?", "Ana", "Inbox", "message", "", "Open",
                       "Shall we say eight? \"Quotes\" and NEAR(a b) are only words."});
    entries.push_back({"mail.message:2", "Réunion à Zürich", "Jörg", "Inbox", "message", "", "Open",
                       "title:body OR AND NOT * ^ - + ( ) { } : \\"});
    entries.push_back({kTarget, title, "", "Inbox", "message", "", "Open", ""});
    return entries;
}

bool is_entry(const QString& id) {
    return id == kTarget || id == "mail.message:1" || id == "mail.message:2";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString query(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(query.data(), data, size / 2 * 2);
    SearchCatalog& catalog = catalogue();
    if (!catalog.replace(entries_with_title(query))) std::abort();

    constexpr std::size_t kLimit = 2;
    const auto page = catalog.query(query, 0, kLimit);
    if (!page) std::abort();
    if (page.value().hits.size() > kLimit) std::abort();
    bool found = false;
    for (const auto& hit : page.value().hits) {
        if (!is_entry(hit.id)) std::abort();
        found = found || hit.id == kTarget;
    }
    if (!page.value().hits.empty() && page.value().total < page.value().hits.size()) std::abort();
    // A query of no words finds nothing at all; any other finds its own entry,
    // on the first page or, when the other two rank higher, on the second.
    const bool has_words =
        !host::search::index_tokens(QStringView(query).left(host::search::kMaxQueryChars)).empty();
    if (!has_words && !page.value().hits.empty()) std::abort();
    if (has_words && !found) {
        const auto next = catalog.query(query, kLimit, kLimit);
        if (!next) std::abort();
        for (const auto& hit : next.value().hits)
            found = found || hit.id == kTarget;
        if (!found) std::abort();
    }
    return 0;
}
