/*
 * Pins how a mailto URI becomes five text fields: the scheme is checked, known keys are picked
 * out, percent escapes are decoded, and the results are then stripped of unwanted characters and
 * cut to length. A URI with another scheme gives no result at all, whereas odd content inside a
 * mailto URI is ignored or repaired.
 */
#include <gtest/gtest.h>

#include "actions/mailto.h"

namespace mail {
namespace {

TEST(Mailto, ReadsTheFiveFieldsWithPercentEncodedUtf8) {
    const auto fields = parse_mailto(
        "mailto:a@example.com,b@example.com?subject=Hi%20there%20%E2%9C%93&cc=c@example.com"
        "&BCC=d@example.com&to=e@example.com&body=line%201%0D%0Aline+2");
    ASSERT_TRUE(fields);
    // The to= address is joined to the path's list with a comma and a space; the path's own comma
    // is left as written.
    EXPECT_EQ(fields->to, "a@example.com,b@example.com, e@example.com");
    EXPECT_EQ(fields->cc, "c@example.com");
    EXPECT_EQ(fields->bcc, "d@example.com");
    EXPECT_EQ(fields->subject, QString::fromUtf8("Hi there ✓"));
    EXPECT_EQ(fields->body, "line 1\nline+2") << "no form encoding: + is a plus";
}

TEST(Mailto, OnlyMailtoUrisAreRead) {
    EXPECT_FALSE(parse_mailto("https://example.com"));
    EXPECT_FALSE(parse_mailto("/home/me/message.eml"));
    EXPECT_TRUE(parse_mailto("MAILTO:a@example.com"));
    // An empty address list is still a valid result.
    EXPECT_EQ(parse_mailto("mailto:")->to, "");
}

TEST(Mailto, AttachmentsAndOtherHeadersAreIgnored) {
    const auto fields = parse_mailto(
        "mailto:a@example.com?attach=/etc/passwd&attachment=file:///home/me/.ssh/id_rsa"
        "&In-Reply-To=%3Cx@y%3E&X-Evil=1&from=boss@example.com&subject=ok");
    ASSERT_TRUE(fields);
    // Comparing the whole struct catches an ignored key that ends up in any field.
    EXPECT_EQ(*fields, (MailtoFields{"a@example.com", "", "", "ok", ""}));
}

TEST(Mailto, HostileValuesAreBoundedAndCleaned) {
    const auto injected =
        parse_mailto("mailto:a@example.com%0D%0ABcc:%20x@evil.test?subject=a%0Ab%00c&cc=%zz%4");
    ASSERT_TRUE(injected);
    EXPECT_EQ(injected->to, "a@example.comBcc: x@evil.test") << "no line breaks in a header";
    EXPECT_EQ(injected->subject, "abc");
    EXPECT_EQ(injected->cc, "%zz%4") << "invalid escapes stay as written";

    const auto huge = parse_mailto("mailto:a@b?body=" + QString(10 * 1024 * 1024, 'x'));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->body.size(), 262144);
    const auto long_subject = parse_mailto("mailto:a@b?subject=" + QString(5000, 's'));
    EXPECT_EQ(long_subject->subject.size(), 998);
    // Each byte that is not valid UTF-8 becomes one replacement character.
    EXPECT_EQ(parse_mailto("mailto:a@b?subject=%FF%FE")->subject, QString(2, QChar(0xFFFD)));
}

}  // namespace
}  // namespace mail
