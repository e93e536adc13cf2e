#include "host/core/search/search_catalog.h"

#include <sqlite3.h>

#include <QSet>
#include <optional>
#include <utility>

#include "host/core/sqlite_statement.h"

namespace host::search {

namespace {

// Only the first part of a long text is indexed: a message's opening says what
// it is about, and a few huge bodies must not multiply the index and the time
// a rebuild takes.
constexpr qsizetype kMaxIndexedChars = 16 * 1024;
// Substring search needs three characters, the trigram tokenizer's unit.
constexpr qsizetype kGramLength = 3;
// Trigram matches rank below every whole-word match, newest first: bm25 scores
// are negative and small. bm25 is not used on trigrams because it counts a
// phrase's matches over the whole table, which made common substrings slow.
constexpr double kGramRankOffset = 1.0e15;

// How many matches of each index are ranked and paged through. A person
// reads the first pages; ranking every message that contains "the" would make
// a query cost as much as the mailbox is large.
constexpr std::int64_t kMaxRankedMatches = 250;

// Marks the database file as a catalogue of ours ("MlSr").
constexpr int kApplicationId = 0x4d6c5372;
// Raised whenever the tables change shape or tokenizer: a file of another
// version is emptied and rebuilt, because CREATE IF NOT EXISTS would keep its
// old tables.
constexpr int kSchemaVersion = 2;

// The text is normalised by us before it reaches either index, so the word
// index only has to split on spaces. The ascii tokenizer does just that (every
// character outside ASCII belongs to a word); unicode61 would apply SQLite's
// own, older character tables, and a letter that Qt knows and SQLite does not
// would be dropped from the index while the query still asks for it.
const char* const kSchema = R"sql(
PRAGMA application_id = 1298944882;
PRAGMA user_version = 2;
CREATE TABLE IF NOT EXISTS entries(
  rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
  secondary TEXT NOT NULL, grp TEXT NOT NULL, kind TEXT NOT NULL, icon TEXT NOT NULL,
  verb TEXT NOT NULL);
CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(
  title, body, content='', tokenize='ascii');
CREATE VIRTUAL TABLE IF NOT EXISTS grams USING fts5(
  title, body, content='', tokenize='trigram');
)sql";

static_assert(kApplicationId == 1298944882, "the schema's pragma spells the same id");
static_assert(kSchemaVersion == 2, "the schema's pragma spells the same version");

// Title weighs more than the rest of the text in both indexes. Only the
// newest matches of each index are ranked (rowids follow the source's order),
// so a word that half the mailbox contains costs no more than a rare one.
const char* const kWordsOnlyQuery = R"sql(
SELECT e.id, e.title, e.secondary, e.grp, e.kind, e.icon, e.verb, count(*) OVER ()
FROM (SELECT rowid, bm25(words, 4.0, 1.0) AS score FROM words WHERE words MATCH ?1
      ORDER BY rowid DESC LIMIT ?6) AS m
JOIN entries AS e ON e.rowid = m.rowid
ORDER BY m.score, e.rowid LIMIT ?3 OFFSET ?4
)sql";

const char* const kWordsAndGramsQuery = R"sql(
SELECT e.id, e.title, e.secondary, e.grp, e.kind, e.icon, e.verb, count(*) OVER ()
FROM (SELECT rowid, min(score) AS score FROM (
        SELECT * FROM (SELECT rowid, bm25(words, 4.0, 1.0) AS score FROM words
                       WHERE words MATCH ?1 ORDER BY rowid DESC LIMIT ?6)
        UNION ALL
        SELECT * FROM (SELECT rowid, ?5 - rowid AS score FROM grams
                       WHERE grams MATCH ?2 ORDER BY rowid DESC LIMIT ?6))
      GROUP BY rowid) AS m
JOIN entries AS e ON e.rowid = m.rowid
ORDER BY m.score, e.rowid LIMIT ?3 OFFSET ?4
)sql";

using sqlite::Statement;

QString column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

bool is_mark(char32_t c) {
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

void append_code_point(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

// A phrase for FTS5: the word in double quotes, any quote inside doubled, so
// it is read as text and never as an operator, column filter or prefix.
QString quoted(const QString& word) {
    QString escaped = word;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

struct QueryExpressions {
    QString words;  // every word must appear; the last may be a prefix
    QString grams;  // every word of three or more characters as a substring
};

QueryExpressions query_expressions(QStringView query) {
    std::vector<QString> words = index_tokens(query.left(kMaxQueryChars));
    if (words.size() > kMaxQueryWords) words.resize(kMaxQueryWords);
    QueryExpressions out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!out.words.isEmpty()) out.words += u' ';
        out.words += quoted(words[i]);
        if (i + 1 == words.size()) out.words += u'*';
        if (words[i].size() < kGramLength) continue;
        if (!out.grams.isEmpty()) out.grams += u' ';
        out.grams += quoted(words[i]);
    }
    return out;
}

}  // namespace

namespace {

// Plain ASCII (most subjects and every address) decomposes to itself and has
// no marks: words are its letters and digits, lower-cased. The general path
// costs a normalised copy and a table look-up per character, a tenth of the
// time a first sync spends storing 100,000 headers.
std::optional<QString> normalize_ascii(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* to = out.data();
    bool pending_space = false;
    qsizetype length = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x80) return std::nullopt;
        const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
        if (!lower && !upper && !(c >= '0' && c <= '9')) {
            pending_space = length > 0;
            continue;
        }
        if (pending_space) to[length++] = u' ';
        pending_space = false;
        to[length++] = QChar(upper ? char16_t(c - 'A' + 'a') : c);
    }
    out.truncate(length);
    return out;
}

}  // namespace

QString normalize_search_text(QStringView text) {
    if (auto ascii = normalize_ascii(text)) return std::move(*ascii);
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    bool pending_space = false;
    const qsizetype n = decomposed.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = decomposed[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && decomposed[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
            ++i;
        }
        if (is_mark(c)) continue;  // a diacritic left by the decomposition
        if (!QChar::isLetterOrNumber(c)) {
            pending_space = !out.isEmpty();
            continue;
        }
        if (pending_space) out.append(u' ');
        pending_space = false;
        append_code_point(out, QChar::toCaseFolded(c));
    }
    return out;
}

std::vector<QString> index_tokens(QStringView text) {
    std::vector<QString> out;
    QSet<QString> seen;
    const QString normal = normalize_search_text(text);
    for (const QStringView word : QStringView(normal).split(u' ', Qt::SkipEmptyParts)) {
        QString w = word.toString();
        if (seen.contains(w)) continue;
        seen.insert(w);
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<QString> index_grams(QStringView text) {
    std::vector<QString> out;
    QSet<QString> seen;
    for (const QString& word : index_tokens(text)) {
        const std::u32string points = word.toStdU32String();
        for (std::size_t i = 0; i + kGramLength <= points.size(); ++i) {
            QString gram = QString::fromStdU32String(points.substr(i, kGramLength));
            if (seen.contains(gram)) continue;
            seen.insert(gram);
            out.push_back(std::move(gram));
        }
    }
    return out;
}

struct SearchCatalog::Db {
    sqlite3* handle = nullptr;
    ~Db() { sqlite3_close(handle); }
};

namespace {

Result<std::unique_ptr<sqlite3, int (*)(sqlite3*)>> open_db(const QString& path) {
    sqlite3* raw = nullptr;
    const QByteArray name = path.toUtf8();
    const int rc = sqlite3_open_v2(name.constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (rc != SQLITE_OK) {
        return Error{
            QStringLiteral("The search catalogue could not be opened: %1")
                .arg(raw ? sqlite::error_text(raw) : QString::fromUtf8(sqlite3_errstr(rc)))};
    }
    return db;
}

Status create_schema(sqlite3* db) {
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return Error{QStringLiteral("The search catalogue could not be created: %1")
                         .arg(sqlite::error_text(db))};
    return ok_status();
}

bool is_current_or_empty(sqlite3* db) {
    const auto id = sqlite::query_int(db, "PRAGMA application_id");
    const auto version = sqlite::query_int(db, "PRAGMA user_version");
    const auto tables = sqlite::query_int(db, "SELECT count(*) FROM sqlite_master");
    if (!id || !version || !tables) return false;
    return (*id == kApplicationId && *version == kSchemaVersion) || *tables == 0;
}

}  // namespace

SearchCatalog::SearchCatalog(std::unique_ptr<Db> db, QString source_name)
    : db_(std::move(db)), source_name_(std::move(source_name)) {}

SearchCatalog::~SearchCatalog() = default;

Result<std::unique_ptr<SearchCatalog>> SearchCatalog::open_in_memory(QString source_name) {
    return open_file(QStringLiteral(":memory:"), std::move(source_name));
}

Result<std::unique_ptr<SearchCatalog>> SearchCatalog::open_file(const QString& path,
                                                                QString source_name) {
    auto opened = open_db(path);
    if (!opened) return Error{opened.error()};
    auto handle = std::move(opened).value();
    if (!is_current_or_empty(handle.get())) {
        // Derived data only: a foreign, damaged or older file is emptied and rebuilt.
        sqlite3_db_config(handle.get(), SQLITE_DBCONFIG_RESET_DATABASE, 1, 0);
        sqlite3_exec(handle.get(), "VACUUM", nullptr, nullptr, nullptr);
        sqlite3_db_config(handle.get(), SQLITE_DBCONFIG_RESET_DATABASE, 0, 0);
    }
    if (Status schema = create_schema(handle.get()); !schema) return Error{schema.error()};
    auto db = std::make_unique<Db>();
    db->handle = handle.release();
    std::unique_ptr<SearchCatalog> catalog(new SearchCatalog(std::move(db), source_name));
    Statement count(catalog->db_->handle, "SELECT count(*) FROM entries");
    if (count.ok() && count.step() == SQLITE_ROW)
        catalog->entries_ = std::size_t(sqlite3_column_int64(count.get(), 0));
    return catalog;
}

Status SearchCatalog::replace(const std::vector<SearchEntry>& entries) {
    sqlite3* db = db_->handle;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Error{sqlite::error_text(db)};
    Status inserted = insert_all(entries);
    if (!inserted || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString why = inserted ? sqlite::error_text(db) : inserted.error();
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Error{why};
    }
    entries_ = entries.size();
    ++generation_;
    ++replacements_;
    return ok_status();
}

Status SearchCatalog::insert_all(const std::vector<SearchEntry>& entries) {
    sqlite3* db = db_->handle;
    const char* const clear =
        "DELETE FROM entries;"
        "INSERT INTO words(words) VALUES('delete-all');"
        "INSERT INTO grams(grams) VALUES('delete-all');";
    if (sqlite3_exec(db, clear, nullptr, nullptr, nullptr) != SQLITE_OK)
        return Error{sqlite::error_text(db)};
    Statement entry(db,
                    "INSERT INTO entries(rowid, id, title, secondary, grp, kind, icon, verb) "
                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    Statement words(db, "INSERT INTO words(rowid, title, body) VALUES(?1, ?2, ?3)");
    Statement grams(db, "INSERT INTO grams(rowid, title, body) VALUES(?1, ?2, ?3)");
    if (!entry.ok() || !words.ok() || !grams.ok()) return Error{sqlite::error_text(db)};
    std::int64_t rowid = 0;
    for (const SearchEntry& e : entries) {
        ++rowid;
        sqlite3_bind_int64(entry.get(), 1, rowid);
        const QString* fields[] = {&e.id,   &e.title, &e.secondary, &e.group,
                                   &e.kind, &e.icon,  &e.verb};
        for (int i = 0; i < 7; ++i)
            entry.bind(i + 2, *fields[i]);
        const QString title = normalize_search_text(e.title);
        const QString body =
            normalize_search_text(QStringView(e.indexed_text).left(kMaxIndexedChars));
        for (Statement* index : {&words, &grams}) {
            sqlite3_bind_int64(index->get(), 1, rowid);
            index->bind(2, title);
            index->bind(3, body);
        }
        for (Statement* stmt : {&entry, &words, &grams}) {
            if (stmt->step() != SQLITE_DONE) {
                // A duplicate id names which entry broke the replacement.
                return Error{QStringLiteral("%1 (entry %2)").arg(sqlite::error_text(db), e.id)};
            }
            stmt->reset();
        }
    }
    return ok_status();
}

Result<SearchPage> SearchCatalog::query(QStringView query, std::size_t offset, std::size_t limit) {
    SearchPage page;
    page.cursor = generation_;
    const QueryExpressions expr = query_expressions(query);
    limit = std::min(limit, kMaxPageSize);
    if (expr.words.isEmpty() || limit == 0) return page;
    sqlite3* db = db_->handle;
    Statement stmt(db, expr.grams.isEmpty() ? kWordsOnlyQuery : kWordsAndGramsQuery);
    if (!stmt.ok()) return Error{sqlite::error_text(db)};
    stmt.bind(1, expr.words);
    if (!expr.grams.isEmpty()) {
        stmt.bind(2, expr.grams);
        sqlite3_bind_double(stmt.get(), 5, kGramRankOffset);
    }
    sqlite3_bind_int64(stmt.get(), 3, std::int64_t(limit));
    sqlite3_bind_int64(stmt.get(), 6, std::int64_t(kMaxRankedMatches));
    sqlite3_bind_int64(stmt.get(), 4, std::int64_t(std::min<std::size_t>(offset, INT32_MAX)));
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        page.hits.push_back(SearchHit{column_text(s, 0), column_text(s, 1), column_text(s, 2),
                                      column_text(s, 3), column_text(s, 4), column_text(s, 5),
                                      column_text(s, 6)});
        page.total = std::size_t(sqlite3_column_int64(s, 7));
    }
    if (rc != SQLITE_DONE)
        return Error{QStringLiteral("Search failed: %1").arg(sqlite::error_text(db))};
    if (page.hits.empty() && offset > 0) {
        // Past the last page: count the matches so the caller still learns the total.
        Result<SearchPage> first = this->query(query, 0, 1);
        if (first) page.total = first.value().total;
    }
    return page;
}

Result<std::optional<SearchHit>> SearchCatalog::find(QStringView id) const {
    sqlite3* db = db_->handle;
    Statement stmt(db,
                   "SELECT id, title, secondary, grp, kind, icon, verb FROM entries WHERE id = ?1");
    if (!stmt.ok()) return Error{sqlite::error_text(db)};
    stmt.bind(1, id.toString());
    const int rc = stmt.step();
    if (rc == SQLITE_DONE) return std::optional<SearchHit>();
    if (rc != SQLITE_ROW)
        return Error{QStringLiteral("Search failed: %1").arg(sqlite::error_text(db))};
    sqlite3_stmt* s = stmt.get();
    return std::optional<SearchHit>(
        SearchHit{column_text(s, 0), column_text(s, 1), column_text(s, 2), column_text(s, 3),
                  column_text(s, 4), column_text(s, 5), column_text(s, 6)});
}

SearchStatistics SearchCatalog::statistics() const {
    return SearchStatistics{entries_, generation_, replacements_};
}

}  // namespace host::search
