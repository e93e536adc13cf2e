#pragma once

// The block structure of an HTML fragment, for pasting into the rich-text
// editor: paragraphs, headings, list items and quotes, each a list of runs of
// text with the bold, italic and underline marks and a link. Scripts, styles,
// images and anything else that is not text are dropped; nothing is fetched.

#include <QString>
#include <cstdint>
#include <vector>

namespace mail {

struct HtmlRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString href;  // empty when not a link
};

struct HtmlBlock {
    enum class Kind : std::uint8_t { Paragraph, Heading, Bullet, Numbered, Quote };
    Kind kind = Kind::Paragraph;
    int level = 0;  // headings: 1-6
    std::vector<HtmlRun> runs;
};

// At most max_chars characters of text are kept (the rest is dropped).
std::vector<HtmlBlock> html_blocks(const QString& html, qsizetype max_chars);

}  // namespace mail
