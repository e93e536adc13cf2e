// Markup nested thousands of elements deep would make Qt's HTML reader run for
// minutes; the tags past the limit are left out, and ordinary markup, however
// long, keeps every tag.
#include <gtest/gtest.h>

#include <QString>

#include "host/ui/web/nesting_limit.h"

namespace {

using host::web::kMaxElementNesting;
using host::web::limit_nesting;

QString repeat(const QString& text, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(NestingLimit, OrdinaryMarkupKeepsEveryTag) {
    const struct {
        const char* what;
        QString html;
    } cases[] = {
        {"paragraphs never closed", repeat("<p>a", 500)},
        {"list items never closed", "<ul>" + repeat("<li>a<b>b</b>", 500) + "</ul>"},
        {"rows and cells never closed", "<table>" + repeat("<tr><td>a<td>b<th>c", 300)},
        {"definition lists", "<dl>" + repeat("<dt>a<dd>b", 300) + "</dl>"},
        {"options", "<select>" + repeat("<option>a", 300) + "</select>"},
        {"void and self-closed tags", repeat("<br><img src=x><hr><span/>", 300)},
        {"tags inside comments", "<!--" + repeat("<div>", 1000) + "-->"},
        {"closed chains at the limit",
         repeat(repeat("<div>", kMaxElementNesting) + "x" + repeat("</div>", kMaxElementNesting),
                20)},
        {"stray end tags", repeat("</div></b></td>", 500) + "<p>a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(limit_nesting(c.html), c.html) << c.what;
}

TEST(NestingLimit, TagsPastTheLimitAreLeftOutAndTheTextStays) {
    const QString open_only = repeat("<div>", 5000) + "deep text";
    const QString limited = limit_nesting(open_only);
    EXPECT_EQ(limited.count("<div>"), kMaxElementNesting);
    EXPECT_TRUE(limited.endsWith("deep text"));

    // The end tags of the elements left out go too, so what follows the chain
    // is back at the top level and keeps its own tags.
    const QString closed = repeat("<b>", 150) + "x" + repeat("</b>", 150) + "<i>after</i>";
    const QString closed_limited = limit_nesting(closed);
    EXPECT_EQ(closed_limited, repeat("<b>", kMaxElementNesting) + "x" +
                                  repeat("</b>", kMaxElementNesting) + "<i>after</i>");

    // Attributes, odd case and white space are part of the tag left out.
    const QString odd = repeat("<DIV class=\"a>b\" >", 200) + "y";
    EXPECT_EQ(limit_nesting(odd), repeat("<DIV class=\"a>b\" >", kMaxElementNesting) + "y");
}

}  // namespace
