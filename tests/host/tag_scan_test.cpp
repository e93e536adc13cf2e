// The tag scans the reader runs before Qt reads a message: they must find the
// same tags the old expressions did, and a flood of tags without '>' must not
// hide a policy that follows.
#include <gtest/gtest.h>

#include <QStringList>
#include <QUrl>

#include "host/ui/web/csp.h"
#include "host/ui/web/tag_scan.h"

namespace {

QStringList start_tags(const QString& html, const QString& name) {
    QStringList found;
    host::web::for_each_start_tag(
        html, name, [&](qsizetype begin, qsizetype end) { found << html.mid(begin, end - begin); });
    return found;
}

TEST(TagScan, FindsWholeNamesWithoutRegardToCase) {
    struct Case {
        const char* html;
        QStringList expected;
    } cases[] = {
        {"<link a><LINK b/><linker c><link_x d><link-e f>",
         {"<link a>", "<LINK b/>", "<link-e f>"}},
        {"<link title='<link x>'>", {"<link title='<link x>"}},
        {"text <link", {}},
        {"<link><link", {"<link>"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(start_tags(c.html, "link"), c.expected) << c.html;
}

TEST(TagScan, PolicyAfterAFloodOfUnclosedMetaTagsStillCounts) {
    QString html;
    for (int i = 0; i < 5000; ++i)
        html += "<meta ";
    html += "<meta http-equiv=\"Content-Security-Policy\" content=\"img-src 'none'\">";
    const auto csp = host::web::ContentSecurityPolicy::from_document(html);
    EXPECT_FALSE(csp.allows(QUrl("https://a.example/p.png"), host::web::ResourceType::Image));
    const auto none = host::web::ContentSecurityPolicy::from_document(QString(5000, '<') + "meta");
    EXPECT_TRUE(none.allows(QUrl("https://a.example/p.png"), host::web::ResourceType::Image));
}

}  // namespace
