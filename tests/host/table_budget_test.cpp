// Table markup that would make QTextDocument's layout run for seconds or
// minutes is flattened before Qt reads it; ordinary newsletter tables stay.
#include <gtest/gtest.h>

#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "host/ui/web/table_budget.h"

namespace {

using host::web::kMaxTableWork;

int count_tables(const QTextDocument& document) {
    int tables = 0;
    std::vector<QTextFrame*> pending{document.rootFrame()};
    while (!pending.empty()) {
        QTextFrame* frame = pending.back();
        pending.pop_back();
        for (QTextFrame* child : frame->childFrames()) {
            if (qobject_cast<QTextTable*>(child)) ++tables;
            pending.push_back(child);
        }
    }
    return tables;
}

QString repeat(const QString& text, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

struct Shape {
    const char* name;
    QString html;
};

// Each shape costs far more than the budget as written; flattened, it must
// fit (measured on the tables Qt really built) and keep its marker text.
TEST(TableBudget, HeavyTableShapesAreFlattenedButKeepTheirText) {
    const QString text = repeat("lorem ipsum dolor sit amet ", 600);
    const Shape shapes[] = {
        {"rows under eight nested tables", repeat("<table><tr><td>", 379) + "MARK"},
        {"colspan grid", "<table>" + repeat("<tr><td colspan=20480>a", 40) + "MARK"},
        {"quoted colspan", "<table>" + repeat("<tr><td colspan=\" 20480 \">a", 40) + "MARK"},
        {"wide first row",
         "<table><tr>" + repeat("<td>a", 400) + repeat("<tr><td>b", 400) + "MARK"},
        {"stray cells without a table", repeat("<td>x", 20000) + "MARK"},
        {"text deep in tables", repeat("<table><tr><td>", 8) + text + "MARK"},
        {"names after white space", repeat(QString("<\u00a0table><tr><td>"), 20) + text + "MARK"},
        {"quoted names", repeat("<\"table\"><tr><td>", 20) + text + "MARK"},
        {"names spelt with entities", repeat("<t&#97;ble><tr><td>", 20) + text + "MARK"},
        {"closing tags hidden in comments",
         repeat("<table><tr><td><!-- </table> -->", 20) + text + "MARK"},
        {"closing tags Qt does not read", repeat("<table><tr><td></ table>", 20) + text + "MARK"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        QTextDocument document;
        document.setHtml(host::web::limit_tables(shape.html));
        EXPECT_LE(host::web::table_work(document), 2 * kMaxTableWork);
        EXPECT_TRUE(document.toPlainText().contains("MARK"));
    }
}

// A newsletter: a layout table six deep around a few dozen stories, each a
// small table of its own.
TEST(TableBudget, NewsletterTablesAreKept) {
    QString story =
        "<table width='100%' cellpadding='8'><tr><td class='h'><a href='https://x.example/'>"
        "Headline of the story</a></td></tr><tr><td>Two sentences about it, with a "
        "<b>bold</b> word and a link to read more.</td><td><img src='data:,' width=80></td>"
        "</tr></table>";
    QString html = repeat("<table align=center width=600><tr><td>", 5) + repeat(story, 40) +
                   repeat("</td></tr></table>", 5);
    QTextDocument document;
    document.setHtml(host::web::limit_tables(html));
    EXPECT_EQ(count_tables(document), 5 + 40);
}

TEST(TableBudget, NoTableIsLeftWhenTablesAreRemoved) {
    QTextDocument document;
    document.setHtml(host::web::remove_tables(
        "<table><tr><td>a</td><th>b</th></tr></table><tr><TD>c<  table><td>d"));
    EXPECT_EQ(count_tables(document), 0);
    EXPECT_EQ(document.toPlainText().simplified(), "a b c d");
}

}  // namespace
