#pragma once

// The rich-text document of the compose editor: a list of blocks (paragraphs,
// headings, list items, quotes), each a run of characters that may be bold,
// italic, underlined and part of a link, and its two exports (an HTML fragment
// and plain text). Pure values: no drawing, no input.

#include <QString>
#include <compare>
#include <cstdint>
#include <vector>

namespace mail {

struct RichChar {
    char32_t ch = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int link = -1;  // index into the block's links; -1 for none

    bool same_marks(const RichChar& o) const {
        return bold == o.bold && italic == o.italic && underline == o.underline && link == o.link;
    }
    bool operator==(const RichChar&) const = default;
};

enum class BlockType : std::uint8_t {
    Paragraph = 0,
    Heading = 1,
    Bullet = 2,
    Numbered = 3,
    Quote = 4
};

// The level counts only for headings (1 and 2 from the toolbar; any other
// level exports as a third-level heading).
struct BlockKind {
    BlockType type = BlockType::Paragraph;
    std::uint8_t level = 0;

    static BlockKind paragraph() { return {BlockType::Paragraph, 0}; }
    static BlockKind heading(std::uint8_t level) { return {BlockType::Heading, level}; }
    static BlockKind of(BlockType type) { return {type, 0}; }
    bool operator==(const BlockKind& o) const {
        return type == o.type && (type != BlockType::Heading || level == o.level);
    }
};

struct RichBlock {
    std::vector<RichChar> chars;
    std::vector<QString> links;
    BlockKind kind;

    QString text() const;
    bool operator==(const RichBlock&) const = default;
};

// A caret or selection end: block index and character (not UTF-16) index.
struct TextPosition {
    std::size_t block = 0;
    std::size_t index = 0;
    auto operator<=>(const TextPosition&) const = default;
};

// Appends chars taken from `from` to `to`, carrying their links: each URL they
// use is added to to's links (once) and their indices point there.
void append_chars(RichBlock& to, const RichBlock& from, std::size_t begin, std::size_t end);

// The HTML fragment: lists for runs of bullet or numbered blocks, one element
// per other block, marks innermost-first as <b>, <i>, <u>, then <a href>.
QString to_html(const std::vector<RichBlock>& blocks);
// Blocks joined by LF; bullets "• ", numbered items "n. " with n counting every
// numbered block of the document from 1, quotes "> ".
QString to_plain_text(const std::vector<RichBlock>& blocks);
// Lines starting "> " become quotes, every other line a paragraph; never empty.
std::vector<RichBlock> blocks_from_plain_text(const QString& text);
// Every line a paragraph, characters unmarked (pasting plain text).
std::vector<RichBlock> blocks_from_lines(const QString& text);

}  // namespace mail
