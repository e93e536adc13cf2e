#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/core/result.h"

namespace host::search {

// Queries are cut to this many characters before they are tokenised: a person
// types far fewer, and a pasted megabyte must not turn into a slow query.
inline constexpr qsizetype kMaxQueryChars = 256;
// At most this many words of a query take part; every further word would only
// narrow a result that is already specific.
inline constexpr std::size_t kMaxQueryWords = 8;
// A page never holds more than this many results, whatever the caller asks.
inline constexpr std::size_t kMaxPageSize = 200;

// One searchable thing a source publishes. `id` is its action address and is
// unique within the catalogue; `indexed_text` is searched besides the title.
struct SearchEntry {
    QString id;
    QString title;
    QString secondary;
    QString group;
    QString kind;
    QString icon;
    QString verb;
    QString indexed_text;
};

struct SearchHit {
    QString id;
    QString title;
    QString secondary;
    QString group;
    QString kind;
    QString icon;
    QString verb;
};

struct SearchPage {
    std::vector<SearchHit> hits;  // best first
    std::size_t total = 0;        // matches over every page (the newest 250 per index)
    std::uint64_t cursor = 0;     // the generation the page was read from
};

struct SearchStatistics {
    std::size_t entries = 0;
    std::uint64_t generation = 0;
    std::uint64_t replacements = 0;
};

// Lower case, compatibility-decomposed, diacritics removed, and every run of
// anything that is not a letter or a digit (punctuation, controls, NUL, the
// replacement character of broken UTF-8) collapsed into one space.
QString normalize_search_text(QStringView text);
// The distinct words of the normalised text, in order of first appearance.
std::vector<QString> index_tokens(QStringView text);
// The distinct three-character substrings of every word of the normalised
// text; what substring search matches on.
std::vector<QString> index_grams(QStringView text);

// The host's search catalogue: one source's entries in an SQLite FTS5 index,
// whole words and substrings (trigrams) of the normalised text.
// Query text is only ever bound as quoted FTS5 strings built from its words,
// so nothing a caller types is read as query syntax.
class SearchCatalog {
  public:
    // A catalogue held in memory for the life of the process.
    static Result<std::unique_ptr<SearchCatalog>> open_in_memory(QString source_name);
    // A catalogue in a file (for example in the cache directory). A file that
    // is not a catalogue of ours, or of an older version, is replaced: it holds
    // only derived data.
    static Result<std::unique_ptr<SearchCatalog>> open_file(const QString& path,
                                                            QString source_name);
    ~SearchCatalog();
    SearchCatalog(const SearchCatalog&) = delete;
    SearchCatalog& operator=(const SearchCatalog&) = delete;

    const QString& source_name() const { return source_name_; }

    // Replaces every entry in one transaction: readers see the old entries or
    // the new ones, never a mixture. On failure the old entries stay.
    Status replace(const std::vector<SearchEntry>& entries);

    // The page of matches for `query` starting at `offset`, best first. A
    // query with no words yields an empty page, never an error.
    Result<SearchPage> query(QStringView query, std::size_t offset, std::size_t limit);
    // The entry with exactly this identifier, or none.
    Result<std::optional<SearchHit>> find(QStringView id) const;

    SearchStatistics statistics() const;
    // Whether a page read at `cursor` still reflects the entries.
    bool is_current(std::uint64_t cursor) const { return cursor == generation_; }

  private:
    struct Db;
    SearchCatalog(std::unique_ptr<Db> db, QString source_name);
    Status insert_all(const std::vector<SearchEntry>& entries);

    std::unique_ptr<Db> db_;
    QString source_name_;
    std::size_t entries_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t replacements_ = 0;
};

}  // namespace host::search
