/*
 * Runs a search catalogue over small sets of entries and checks which ids come back and in what
 * order. The text tests call the normalising and splitting functions directly, since stored
 * entries and queries have to be cut into the same words to meet. The fixture tests fill a
 * catalogue held in memory through replace(), which swaps the whole content, and then read it back
 * by query, by id or through its statistics. A page's cursor ties it to the content it was read
 * from, so a later successful replace() makes it stale. The file tests cover what outlives
 * closing, and what open_file does with a file it cannot use as it stands.
 */
#include "host/core/search/search_catalog.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QTemporaryDir>

namespace host::search {
namespace {

// The fields are filled by position, so a change to the order in SearchEntry must be followed
// here. Tests vary only the id, the title and the body text; the verb "open" is read back by the
// find test.
SearchEntry entry(const QString& id, const QString& title, const QString& text = {}) {
    return SearchEntry{id, title, "secondary", "Mail", "", "mail", "open", text};
}

// Keeps the order of the hits, so comparing the result with a list checks the ranking as well as
// the matches.
std::vector<QString> ids(const SearchPage& page) {
    std::vector<QString> out;
    for (const SearchHit& hit : page.hits)
        out.push_back(hit.id);
    return out;
}

// GoogleTest builds a new fixture for each test, so a replace() in one test cannot affect the
// entries another one sees.
class SearchCatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = SearchCatalog::open_in_memory("Mail");
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        catalog = std::move(opened).value();
        // The order of the entries matters: substring matches come newest first, and b counts as
        // newer than a because it stands later in this list. "report" is in the title of a but
        // only in the body of b, and "near" is in the bodies of b and d.
        ASSERT_TRUE(catalog
                        ->replace({entry("a", "Quarterly report", "numbers for the board"),
                                   entry("b", "Lunch on Friday", "café near the report office"),
                                   entry("c", "Résumé attached", "my curriculum vitae"),
                                   entry("d", "Weekend plans", "hiking\nNEAR the lake")})
                        .ok());
    }
    // A failed query is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The caller then goes on with an empty page.
    SearchPage run(const QString& query, std::size_t offset = 0, std::size_t limit = 10) {
        auto page = catalog->query(query, offset, limit);
        EXPECT_TRUE(page.ok()) << page.error().toStdString();
        return page.ok() ? page.value() : SearchPage{};
    }
    std::unique_ptr<SearchCatalog> catalog;
};

TEST(SearchTextTest, NormalisingFoldsCaseRemovesDiacriticsAndSeparatesPunctuation) {
    EXPECT_EQ(normalize_search_text(u"Résumé — ÜBER   naïve!"), "resume uber naive");
    // The explicit length carries the NUL into the string; without it the text would end after
    // "a". The NUL separates words as a space does.
    EXPECT_EQ(normalize_search_text(QString::fromUtf8("a\0b", 3)), "a b");
    // Bytes that are not valid UTF-8 leave no word behind, and no leading space either.
    EXPECT_EQ(normalize_search_text(QString::fromUtf8("\xff\xfe ok")), "ok");
    EXPECT_EQ(normalize_search_text(u"ﬁle 𝐀"), "file a");  // compatibility forms
    // A repeated word is kept once, at its first place: the second "the" differs only in case and
    // is dropped.
    EXPECT_EQ(index_tokens(u"the cat, THE hat"), (std::vector<QString>{"the", "cat", "hat"}));
    // Grams are three characters long and stay within one word: "mail" gives two, "ai" is too
    // short to give one, and none spans the space.
    EXPECT_EQ(index_grams(u"Mail ai"), (std::vector<QString>{"mai", "ail"}));
}

// Plain ASCII takes a shortcut; a text with one character past ASCII takes the
// general path. Both must give the same words, or the cache's index and the
// queries made on it would disagree. Each case plus " é" is normalised the
// general way and must give the shortcut's words plus " e".
TEST(SearchTextTest, TheAsciiShortcutGivesTheWordsTheGeneralPathGives) {
    const QString cases[] = {"Re: [list] Meeting @ 10:30 -- OK?",
                             "\"Smith, JOHN\" <john.smith@Example.COM>, a@b.c",
                             "",
                             "  !!  ",
                             "tab\there\r\nnext",
                             QString::fromLatin1("\x01\x7f~`{|}^_09AZaz"),
                             "trailing space  ",
                             "x"};
    for (const QString& ascii : cases) {
        SCOPED_TRACE(ascii.toStdString());
        const QString shortcut = normalize_search_text(ascii);
        // The shortcut may leave only lower-case ASCII letters, digits and spaces; the underscore
        // and the control characters among the cases must not come through.
        for (const QChar c : shortcut) {
            EXPECT_TRUE(c == u' ' || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
        }
        const QString general = normalize_search_text(ascii + QString::fromUtf8(" \xc3\xa9"));
        // Text without words adds no separating space: "  !!  " becomes empty, so the general path
        // gives "e" and not " e", while "x" gives "x e".
        EXPECT_EQ(general, shortcut.isEmpty() ? QString("e") : shortcut + " e");
    }
}

TEST_F(SearchCatalogTest, WholeWordsRankAboveSubstringsAndTitlesAboveBodies) {
    // "report" is a title word of a, a body word of b; "port" only a
    // substring, and substring matches come newest first.
    EXPECT_EQ(ids(run("report")), (std::vector<QString>{"a", "b"}));
    // The order is the reverse of the one for "report": no word starts with "port", so the title
    // of a earns no lead and the newer b comes first.
    EXPECT_EQ(ids(run("port")), (std::vector<QString>{"b", "a"}));
    EXPECT_EQ(ids(run("resume")), std::vector<QString>{"c"});  // diacritics ignored
    EXPECT_EQ(ids(run("CAFE")), std::vector<QString>{"b"});
    EXPECT_EQ(ids(run("quart")), std::vector<QString>{"a"});  // the last word as a prefix
    // Each word of the query has to match, but not in the same field: b has "lunch" in its title
    // and "report" in its body, while a lacks "lunch".
    EXPECT_EQ(ids(run("report lunch")), std::vector<QString>{"b"});
    EXPECT_TRUE(run("nothing-like-this").hits.empty());
}

TEST_F(SearchCatalogTest, PagesSplitTheRankedMatchesAndReportTheTotal) {
    std::vector<SearchEntry> notes;
    for (int i = 1; i <= 5; ++i)
        notes.push_back(entry(QString::number(i), QString("Note %1").arg(i)));
    // This drops the fixture's four entries, so the total of 5 counts the notes alone.
    ASSERT_TRUE(catalog->replace(notes).ok());
    const SearchPage first = run("note", 0, 2);
    const SearchPage second = run("note", 2, 2);
    const SearchPage last = run("note", 4, 2);
    // An offset past the end is no error: the page is empty but still reports the full total.
    const SearchPage past = run("note", 10, 2);
    EXPECT_EQ(first.total, 5u);
    EXPECT_EQ(first.hits.size(), 2u);
    EXPECT_EQ(second.hits.size(), 2u);
    EXPECT_EQ(last.hits.size(), 1u);
    EXPECT_TRUE(past.hits.empty());
    EXPECT_EQ(past.total, 5u);
    std::vector<QString> all;
    for (const SearchPage* page : {&first, &second, &last})
        for (const QString& id : ids(*page))
            all.push_back(id);
    // The notes match equally well, so their order is left open. Sorting the joined pages still
    // shows that no note is missing or repeated across the page borders.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<QString>{"1", "2", "3", "4", "5"}));
    EXPECT_TRUE(run("note", 0, 100000).hits.size() == 5u);  // an oversized page is capped
}

// Hostile queries are searched as the words they contain, never as FTS5
// syntax: none fails, and none finds what its syntax would have found.
TEST_F(SearchCatalogTest, QuerySyntaxIsMatchedAsPlainText) {
    struct Case {
        const char* name;
        QString query;
        std::vector<QString> expected;
    };
    // The piece is 30 characters long, so 4000 of them make 120,000, enough for the cuts to
    // 102,400 characters below.
    const QString huge = QString("\"*NEAR(AND OR NOT title: ^{}) ").repeated(4000);
    // The expected ids tell plain words from operators. As an operator, "report AND NOT lunch"
    // would find a; as words it also needs "and" and "not", so nothing matches. In the same way
    // "title:lunch" needs the word "title". A quote inside "report" splits it into "rep" and
    // "ort", which match only as substrings, hence b before a.
    const std::vector<Case> cases = {
        {"unbalanced quote", "\"report", {"a", "b"}},
        {"quote inside word", "rep\"ort", {"b", "a"}},
        {"star alone", "*", {}},
        {"star suffix", "rep*", {"a", "b"}},
        {"NEAR operator", "NEAR(hiking lake)", {"d"}},
        {"NEAR as a word", "near", {"d", "b"}},
        {"AND OR NOT", "report AND NOT lunch", {}},
        {"column filter", "title:lunch", {}},
        {"column filter set", "{title body}: lunch", {}},
        {"caret initial token", "^lunch", {"b"}},
        {"parentheses", "(lunch)", {"b"}},
        {"plus and minus", "+lunch -friday", {"b"}},
        {"only syntax", "\"\"*()^:{}-+", {}},
        {"NUL inside", QString::fromUtf8("lun\0ch", 6), {"b"}},
        {"NUL around", QString::fromUtf8("\0lunch\0", 7), {"b"}},
        {"invalid UTF-8", QString::fromUtf8("\xc3\x28lunch\xff"), {"b"}},
        {"lone surrogate", QString(QChar(0xd800)) + "lunch", {"b"}},
        {"100 KB of syntax", huge.left(100 * 1024), {}},
        {"100 KB after a word", "lunch " + huge.left(100 * 1024), {}},
        {"empty", "", {}},
        {"spaces", "   \t\n ", {}},
    };
    for (const Case& c : cases) {
        auto page = catalog->query(c.query, 0, 10);
        ASSERT_TRUE(page.ok()) << c.name << ": " << page.error().toStdString();
        EXPECT_EQ(ids(page.value()), c.expected) << c.name;
    }
}

TEST_F(SearchCatalogTest, AnEntryIsFoundByItsOwnTitleInEveryScript) {
    // Words are what our normalising says they are, whatever SQLite's own
    // character tables think: the New Tai Lue vowels (U+19B0 to U+19C9) are
    // letters to Qt and were combining marks when SQLite's tables were made.
    // Adlam (outside the BMP), Greek and Han are there for breadth.
    const std::vector<QString> titles = {
        QString(QChar(0x19be)),
        QString::fromUtf8("\xf0\x9e\xa4\x80\xf0\x9e\xa4\xa3\xf0\x9e\xa4\xa4"),
        QString::fromUtf8("\xe1\xa6\xbe\0\xe2\x88\x80", 7),
        QString::fromUtf8("\xce\xb8\xce\xad\xce\xbc\xce\xb1\xcf\x84\xce\xbf\xcf\x82"),
        QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac"),
        "snake_case2",
    };
    for (const QString& title : titles) {
        // The first entry is there to be missed: a query that lost its words and matched too
        // widely would return a as well.
        ASSERT_TRUE(catalog->replace({entry("a", "Quarterly report"), entry("t", title)}).ok());
        EXPECT_EQ(ids(run(title)), std::vector<QString>{"t"}) << title.toStdString();
    }
}

TEST_F(SearchCatalogTest, AFailedReplacementKeepsTheOldEntries) {
    const SearchStatistics before = catalog->statistics();
    // The first "x" is acceptable by itself and its title contains "lunch". If it stayed behind
    // when its twin is refused, the search for "lunch" below would find it beside b.
    const host::Status failed = catalog->replace({entry("x", "Lunch again"), entry("x", "Twin")});
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().contains("x"));
    EXPECT_EQ(ids(run("lunch")), std::vector<QString>{"b"});
    EXPECT_EQ(catalog->statistics().entries, before.entries);
    EXPECT_TRUE(catalog->is_current(run("lunch").cursor));
}

TEST_F(SearchCatalogTest, ReplacingMakesOldCursorsStale) {
    // The cursor has to be taken before the replacement, as it stands for the content at the time
    // of the query.
    const std::uint64_t cursor = run("lunch").cursor;
    ASSERT_TRUE(catalog->replace({entry("z", "Dinner")}).ok());
    EXPECT_FALSE(catalog->is_current(cursor));
    EXPECT_TRUE(run("lunch").hits.empty());
    EXPECT_EQ(ids(run("dinner")), std::vector<QString>{"z"});
    EXPECT_EQ(catalog->statistics().entries, 1u);
}

TEST_F(SearchCatalogTest, FindingByIdMatchesOnlyTheExactIdOfTheCurrentEntries) {
    // Finding has two layers: the outer result tells whether the lookup worked, the inner optional
    // whether an entry has that id. An unknown id is therefore a success without a value.
    auto found = catalog->find(u"b");
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    ASSERT_TRUE(found.value().has_value());
    EXPECT_EQ(found.value()->title, "Lunch on Friday");
    EXPECT_EQ(found.value()->verb, "open");
    // Neither a pattern, another case, a prefix nor an id with a NUL after it.
    for (const QString& other : {QString("%"), QString("_"), QString("B"), QString(""),
                                 QString("b "), QString::fromUtf8("b\0", 2)}) {
        auto missing = catalog->find(other);
        ASSERT_TRUE(missing.ok());
        EXPECT_FALSE(missing.value().has_value()) << other.toStdString();
    }
    ASSERT_TRUE(catalog->replace({entry("z", "Dinner")}).ok());
    EXPECT_FALSE(catalog->find(u"b").value().has_value());
}

TEST(SearchCatalogFileTest, AFileCatalogueKeepsItsEntriesAndAForeignFileIsReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("search.sqlite");
    {
        auto opened = SearchCatalog::open_file(path, "Mail");
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        ASSERT_TRUE(opened.value()->replace({entry("k", "Kept entry")}).ok());
    }
    // The first catalogue was closed at the end of its block, so the entry found here can only
    // come from the file.
    auto reopened = SearchCatalog::open_file(path, "Mail");
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(reopened.value()->statistics().entries, 1u);
    EXPECT_EQ(ids(reopened.value()->query(u"kept", 0, 5).value()), std::vector<QString>{"k"});

    const QString foreign = dir.filePath("foreign.sqlite");
    {
        QFile file(foreign);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("not a database at all").repeated(200));
    }
    // The block above has closed the file, so its 4,200 bytes of plain text are on disk by now.
    // Opening must succeed regardless and give a catalogue that takes entries.
    auto replaced = SearchCatalog::open_file(foreign, "Mail");
    ASSERT_TRUE(replaced.ok()) << replaced.error().toStdString();
    EXPECT_TRUE(replaced.value()->replace({entry("n", "New")}).ok());
}

TEST(SearchCatalogFileTest, ACatalogueOfAnOlderVersionIsRebuiltWithTodaysTables) {
    QTemporaryDir dir;
    const QString path = dir.filePath("search.sqlite");
    {
        // Our id without a version: the word index split text with SQLite's
        // own character tables, which drop U+19BE.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        const char* const old_schema =
            "PRAGMA application_id = 1298944882;"
            "CREATE TABLE entries(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
            " title TEXT NOT NULL, secondary TEXT NOT NULL, grp TEXT NOT NULL,"
            " kind TEXT NOT NULL, icon TEXT NOT NULL, verb TEXT NOT NULL);"
            "CREATE VIRTUAL TABLE words USING fts5(title, body, content='',"
            " tokenize='unicode61 remove_diacritics 2');"
            "CREATE VIRTUAL TABLE grams USING fts5(title, body, content='', tokenize='trigram');";
        // EXPECT rather than ASSERT, so that the connection is closed even if the schema fails.
        EXPECT_EQ(sqlite3_exec(db, old_schema, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto opened = SearchCatalog::open_file(path, "Mail");
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    // A single character is too short for a trigram, so only the word index can find this title.
    // With the old tokenizer still in place the query would come back empty.
    const QString title(QChar(0x19be));
    ASSERT_TRUE(opened.value()->replace({entry("t", title)}).ok());
    auto page = opened.value()->query(title, 0, 5);
    ASSERT_TRUE(page.ok()) << page.error().toStdString();
    EXPECT_EQ(ids(page.value()), std::vector<QString>{"t"});
}

}  // namespace
}  // namespace host::search
