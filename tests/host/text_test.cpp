/*
 * Checks text eliding, wrapping and hit testing, and icon rendering, mostly by relations that hold
 * for any font. The eliding test measures the full width first and derives its limits from it, so
 * it needs no fixed pixel widths.
 */
#include "host/ui/text.h"

#include <gtest/gtest.h>

#include "host/ui/icons.h"

using namespace host;

TEST(TextRenderer, ElidesToTheWidth) {
    TextRenderer text;
    const QString long_text = "Quarterly planning notes for the spatial computing team";
    const qreal full = text.measure(long_text, 13).width();
    EXPECT_EQ(text.elide_to_width_weighted(long_text, 13, QFont::Normal, full + 1), long_text);
    const QString short_text = text.elide_to_width_weighted(long_text, 13, QFont::Normal, full / 2);
    EXPECT_TRUE(short_text.endsWith(QChar(0x2026)));
    EXPECT_LE(text.measure(short_text, 13).width(), full / 2);
    // Not even the ellipsis fits in a width of 1, so the result is empty and does not overflow.
    EXPECT_EQ(text.elide_to_width_weighted(long_text, 13, QFont::Normal, 1), "");
    // Bold text is wider, so it is cut earlier.
    EXPECT_GT(text.measure(long_text, 13, QFont::Bold).width(), full);
}

TEST(RichTextLayout, WrapsHitsAndSelects) {
    const QString paragraph = "one two three four five six seven eight nine ten eleven twelve";
    RichTextLayout layout(paragraph, TextRenderer().font(14), 120);
    EXPECT_GT(layout.line_count(), 2);
    EXPECT_LE(layout.size().width(), 120);
    EXPECT_EQ(layout.hit({-5, 0}), 0);
    EXPECT_EQ(layout.hit({1000, 1000}), paragraph.size());
    const QRectF caret = layout.caret_rect(4);
    EXPECT_GT(caret.x(), 0);
    // A round trip: the middle of the caret drawn for position 4 must hit position 4 again.
    EXPECT_EQ(layout.hit(caret.center()), 4);
    const auto rects = layout.selection_rects(0, paragraph.size());
    // A selection gives one rectangle for each wrapped line it covers, and an empty range gives
    // none.
    EXPECT_EQ(int(rects.size()), layout.line_count());
    EXPECT_TRUE(layout.selection_rects(5, 5).empty());
}

TEST(Icons, BuiltInSetRendersTinted) {
    for (const char* name :
         {"inbox", "star", "send", "draft", "archive", "trash", "junk", "search"}) {
        ASSERT_TRUE(icons::exists(name)) << name;
        const QImage image = icons::render(name, {24, 24}, QColor(255, 0, 0), 1.0);
        ASSERT_EQ(image.size(), QSize(24, 24));
        // Counts the pixels that are not fully transparent; more than 20 of the 576 must be
        // covered, so a blank image fails.
        int red = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                red += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        EXPECT_GT(red, 20) << name;
    }
    EXPECT_FALSE(icons::exists("no-such-icon"));
    EXPECT_TRUE(icons::render("no-such-icon", {24, 24}, Qt::red, 1.0).isNull());
}
