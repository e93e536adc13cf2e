/*
 * Checks that media_type_for_name picks a type from what follows the last dot of a name, and falls
 * back to application/octet-stream when that is unknown or empty. One test runs a table of names,
 * the other pins case folding to ASCII letters.
 */
#include <gtest/gtest.h>

#include "attachments/media_type.h"

namespace mail {
namespace {

struct Case {
    const char* name;
    const char* type;
};

TEST(MediaTypeForName, ExtensionTable) {
    // A name without a dot is itself looked up as an extension, so "json" matches while "README"
    // doesn't. In "dir.pdf/file" the part after the dot is "pdf/file", which is unknown.
    const Case cases[] = {
        {"report.pdf", "application/pdf"},
        {"SCAN.PDF", "application/pdf"},
        {"notes.TXT", "text/plain"},
        {"build.log", "text/plain"},
        {"photo.JPeG", "image/jpeg"},
        {"photo.jpg", "image/jpeg"},
        {"logo.svg", "image/svg+xml"},
        {"readme.md", "text/markdown"},
        {"data.csv", "text/csv"},
        {"page.htm", "text/html"},
        {"invite.ics", "text/calendar"},
        {"backup.tar.gz", "application/gzip"},
        {"backup.tar", "application/x-tar"},
        {"letter.docx", "application/msword"},
        {"sheet.xlsx", "application/vnd.ms-excel"},
        {"deck.pptx", "application/vnd.ms-powerpoint"},
        {"attachment.bin", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"json", "application/json"},
        {"PDF", "application/pdf"},
        {"archive.", "application/octet-stream"},
        {"", "application/octet-stream"},
        {".png", "image/png"},
        {"report.pdf.exe", "application/octet-stream"},
        {"dir.pdf/file", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(media_type_for_name(QString::fromUtf8(c.name)), c.type) << c.name;
    }
}

TEST(MediaTypeForName, OnlyAsciiLettersFold) {
    // U+212A KELVIN SIGN lower-cases to "k" under Unicode rules; it must not make
    // an unknown extension look like a known one, nor must Turkish dotted I.
    EXPECT_STREQ(media_type_for_name(QString::fromUtf8("a.\u212Aml")), "application/octet-stream");
    EXPECT_STREQ(media_type_for_name(QString::fromUtf8("a.\u0130cs")), "application/octet-stream");
    // Letters outside ASCII before the dot don't disturb the match.
    EXPECT_STREQ(media_type_for_name(QString::fromUtf8("\u00E9t\u00E9.Gz")), "application/gzip");
}

}  // namespace
}  // namespace mail
