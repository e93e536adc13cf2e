// Markup nested thousands of elements deep would make Qt's HTML reader run for
// minutes; the tags past the limit are left out, and ordinary markup, however
// long, keeps every tag.
#include <gtest/gtest.h>

#include <QString>

#include "host/ui/web/nesting_limit.h"

namespace {

using host::web::kMaxElementNesting;
using host::web::limit_nesting;

TEST(NestingLimit, OrdinaryMarkupKeepsEveryTag) {
    const struct {
        const char* what;
        QString html;
    } cases[] = {
        {"paragraphs never closed", QString("<p>a").repeated(500)},
        {"list items never closed", "<ul>" + QString("<li>a<b>b</b>").repeated(500) + "</ul>"},
        {"rows and cells never closed", "<table>" + QString("<tr><td>a<td>b<th>c").repeated(300)},
        {"definition lists", "<dl>" + QString("<dt>a<dd>b").repeated(300) + "</dl>"},
        {"options", "<select>" + QString("<option>a").repeated(300) + "</select>"},
        {"void and self-closed tags", QString("<br><img src=x><hr><span/>").repeated(300)},
        {"tags inside comments", "<!--" + QString("<div>").repeated(1000) + "-->"},
        {"closed chains at the limit", (QString("<div>").repeated(kMaxElementNesting) + "x" +
                                        QString("</div>").repeated(kMaxElementNesting))
                                           .repeated(20)},
        {"stray end tags", QString("</div></b></td>").repeated(500) + "<p>a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(limit_nesting(c.html), c.html) << c.what;
}

TEST(NestingLimit, TagsPastTheLimitAreLeftOutAndTheTextStays) {
    const QString open_only = QString("<div>").repeated(5000) + "deep text";
    const QString limited = limit_nesting(open_only);
    EXPECT_EQ(limited.count("<div>"), kMaxElementNesting);
    EXPECT_TRUE(limited.endsWith("deep text"));

    // The end tags of the elements left out go too, so what follows the chain
    // is back at the top level and keeps its own tags.
    const QString closed =
        QString("<b>").repeated(150) + "x" + QString("</b>").repeated(150) + "<i>after</i>";
    const QString closed_limited = limit_nesting(closed);
    EXPECT_EQ(closed_limited, QString("<b>").repeated(kMaxElementNesting) + "x" +
                                  QString("</b>").repeated(kMaxElementNesting) + "<i>after</i>");

    // Attributes, odd case and white space are part of the tag left out.
    const QString odd = QString("<DIV class=\"a>b\" >").repeated(200) + "y";
    EXPECT_EQ(limit_nesting(odd),
              QString("<DIV class=\"a>b\" >").repeated(kMaxElementNesting) + "y");
}

}  // namespace
