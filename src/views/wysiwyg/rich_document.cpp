/*
 * Turns rich-text blocks into HTML and plain text, and plain text back into blocks. Characters are
 * held as whole code points, so block_of takes UTF-16 text apart and append_char puts it together
 * again. Both importers share split_lines and differ only in how they classify a line, while both
 * exporters walk the blocks once in order. A character's link is an index into its own block's
 * links, so characters moved between blocks go through append_chars, which renumbers it.
 */
#include "views/wysiwyg/rich_document.h"

#include "host/core/xml_escape.h"

namespace mail {

namespace {

// Code points above U+FFFF take two UTF-16 units: U+1F600 is written as D83D, then DE00.
void append_char(QString& out, char32_t ch) {
    if (QChar::requiresSurrogates(ch)) {
        out += QChar(QChar::highSurrogate(ch));
        out += QChar(QChar::lowSurrogate(ch));
    } else {
        out += QChar(char16_t(ch));
    }
}

// The range counts characters, not UTF-16 units, and end must not exceed the block's size. The
// reserve is a lower bound; surrogate pairs make the string grow past it.
QString run_text(const RichBlock& block, std::size_t begin, std::size_t end) {
    QString out;
    out.reserve(qsizetype(end - begin));
    for (std::size_t i = begin; i < end; ++i)
        append_char(out, block.chars[i].ch);
    return out;
}

// Escapes one character as XML text straight into out (no temporaries: the
// export of a long document is one pass).
void append_escaped(QString& out, char32_t ch) {
    switch (ch) {
        case U'&':
            out += QLatin1String("&amp;");
            break;
        case U'<':
            out += QLatin1String("&lt;");
            break;
        case U'>':
            out += QLatin1String("&gt;");
            break;
        default:
            append_char(out, ch);
    }
}

// Writes one set of tags per run of equal marks: a bold "ab" before a plain "c" gets a single bold
// element around both letters. The link index is compared too, so neighbours with different links
// never share an anchor.
void append_inline_html(QString& out, const RichBlock& block) {
    std::size_t i = 0;
    while (i < block.chars.size()) {
        std::size_t j = i + 1;
        while (j < block.chars.size() && block.chars[j].same_marks(block.chars[i]))
            ++j;
        const RichChar& c = block.chars[i];
        // An index outside the block's links is exported as text without an anchor, rather than
        // read past the list.
        const bool linked = c.link >= 0 && std::size_t(c.link) < block.links.size();
        // Outermost first: link, underline, italic, bold.
        if (linked)
            out += QLatin1String("<a href=\"") +
                   host::xml_escape_attribute(block.links[std::size_t(c.link)]) +
                   QLatin1String("\">");
        if (c.underline) out += QLatin1String("<u>");
        if (c.italic) out += QLatin1String("<i>");
        if (c.bold) out += QLatin1String("<b>");
        for (std::size_t k = i; k < j; ++k)
            append_escaped(out, block.chars[k].ch);
        // Closing in the reverse of the opening order keeps the elements properly nested.
        if (c.bold) out += QLatin1String("</b>");
        if (c.italic) out += QLatin1String("</i>");
        if (c.underline) out += QLatin1String("</u>");
        if (linked) out += QLatin1String("</a>");
        i = j;
    }
}

// An estimate for reserve only: the 8 per block leaves room for markers or tags, and a longer
// result just makes the string grow.
std::size_t total_chars(const std::vector<RichBlock>& blocks) {
    std::size_t n = 0;
    for (const RichBlock& b : blocks)
        n += b.chars.size() + 8;
    return n;
}

// List types would fall into the default, but to_html handles them before it asks for an element.
const char* element_of(const BlockKind& kind) {
    switch (kind.type) {
        case BlockType::Heading:
            return kind.level == 1 ? "h1" : kind.level == 2 ? "h2" : "h3";
        case BlockType::Quote:
            return "blockquote";
        default:
            return "p";
    }
}

bool is_list(BlockType type) {
    return type == BlockType::Bullet || type == BlockType::Numbered;
}

// Reads the UTF-16 units from `from` up to, not including, `to`. A surrogate pair is joined only
// when both halves lie in that range, so "a" and U+1F600, three units, become two characters; a
// lone surrogate is kept as it is.
RichBlock block_of(const QString& text, qsizetype from, qsizetype to, BlockKind kind) {
    RichBlock block;
    block.kind = kind;
    block.chars.reserve(std::size_t(to - from));
    for (qsizetype i = from; i < to; ++i) {
        char32_t ch = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < to && text[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        block.chars.push_back(RichChar{ch});
    }
    return block;
}

// Calls classify with the bounds of each line, without its LF. The last line is passed on even
// when empty, so empty text gives one block and "a" with a final LF gives two.
template <class Classify>
std::vector<RichBlock> split_lines(const QString& text, Classify classify) {
    std::vector<RichBlock> blocks;
    qsizetype start = 0;
    while (true) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) end = text.size();
        blocks.push_back(classify(start, end));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return blocks;
}

}  // namespace

QString RichBlock::text() const {
    return run_text(*this, 0, chars.size());
}

void append_chars(RichBlock& to, const RichBlock& from, std::size_t begin, std::size_t end) {
    // Remembers where each source link went, so a URL is searched for once however many characters
    // use it. With source links A and B and a target that already holds B, A is appended as 1 and
    // B maps to 0.
    std::vector<int> remap(from.links.size(), -2);  // -2: not mapped yet
    for (std::size_t i = begin; i < end && i < from.chars.size(); ++i) {
        RichChar c = from.chars[i];
        if (c.link >= 0) {
            if (std::size_t(c.link) >= from.links.size()) {
                c.link = -1;
            } else {
                int& mapped = remap[std::size_t(c.link)];
                if (mapped == -2) {
                    const QString& url = from.links[std::size_t(c.link)];
                    auto found = std::find(to.links.begin(), to.links.end(), url);
                    if (found == to.links.end()) {
                        to.links.push_back(url);
                        found = to.links.end() - 1;
                    }
                    mapped = int(found - to.links.begin());
                }
                c.link = mapped;
            }
        }
        to.chars.push_back(c);
    }
}

QString to_html(const std::vector<RichBlock>& blocks) {
    QString out;
    out.reserve(qsizetype(total_chars(blocks)) * 2);
    std::size_t i = 0;
    while (i < blocks.size()) {
        const BlockType type = blocks[i].kind.type;
        if (is_list(type)) {
            const char* list = type == BlockType::Bullet ? "ul" : "ol";
            out += QLatin1String("<") + list + ">";
            // Takes the whole run of one list type into a single list element and advances i
            // itself, hence the continue below. Two bullets and then a numbered block give a ul
            // with two items and an ol with one.
            for (; i < blocks.size() && blocks[i].kind.type == type; ++i) {
                out += QLatin1String("<li>");
                append_inline_html(out, blocks[i]);
                out += QLatin1String("</li>");
            }
            out += QLatin1String("</") + list + ">";
            continue;
        }
        const char* element = element_of(blocks[i].kind);
        out += QLatin1String("<") + element + ">";
        append_inline_html(out, blocks[i]);
        out += QLatin1String("</") + element + ">";
        ++i;
    }
    return out;
}

QString to_plain_text(const std::vector<RichBlock>& blocks) {
    QString out;
    out.reserve(qsizetype(total_chars(blocks)));
    int number = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) out += '\n';
        switch (blocks[i].kind.type) {
            case BlockType::Bullet:
                out += QString::fromUtf8("\u2022 ");
                break;
            case BlockType::Numbered:
                out += QString::number(++number) + ". ";
                break;
            case BlockType::Quote:
                out += QLatin1String("> ");
                break;
            default:
                break;
        }
        for (const RichChar& c : blocks[i].chars)
            append_char(out, c.ch);
    }
    return out;
}

std::vector<RichBlock> blocks_from_plain_text(const QString& text) {
    // Only one marker is taken off, so "> > a" becomes a quote holding "> a". The match proves
    // that two characters are there, which keeps from + 2 within the line.
    return split_lines(text, [&](qsizetype from, qsizetype to) {
        if (QStringView(text).mid(from, to - from).startsWith(QLatin1String("> ")))
            return block_of(text, from + 2, to, BlockKind::of(BlockType::Quote));
        return block_of(text, from, to, BlockKind::paragraph());
    });
}

std::vector<RichBlock> blocks_from_lines(const QString& text) {
    // The length test keeps an empty line from reading the character before its start. One CR at
    // most is dropped, and a CR inside the line stays.
    return split_lines(text, [&](qsizetype from, qsizetype to) {
        // A CR of a CR LF line end is not text.
        if (to > from && text[to - 1] == '\r') --to;
        return block_of(text, from, to, BlockKind::paragraph());
    });
}

}  // namespace mail
