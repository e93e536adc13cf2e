/*
 * Flattens an HTML tree into a list of blocks made of styled text runs. The markup is parsed by
 * Gumbo, and the tree is walked in document order with a stack of frames, each carrying the style
 * and block kind inherited from its ancestors. Text goes to the sink together with that context,
 * while block-level tags tell the sink to close the current block. The sink opens a block when a
 * character arrives that it will show, so empty elements leave nothing behind.
 */
#include "engine/decode/html_structure.h"

#include <gumbo.h>

#include "engine/decode/html_text.h"

namespace mail {

namespace {

// Handed down by value: what an element changes reaches its descendants but not its siblings.
struct Context {
    HtmlBlock::Kind kind = HtmlBlock::Kind::Paragraph;
    int level = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool preformatted = false;
    bool ordered_list = false;
    QString href;
};

// An element is visited twice, once to open it and once, with closing set, after its descendants.
// The node belongs to the Gumbo output and is valid until that is destroyed.
struct Frame {
    const GumboNode* node;
    bool closing;
    Context context;
};

// A match discards the whole subtree, as the walk pushes none of its children.
bool dropped(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_VIDEO:
        case GUMBO_TAG_AUDIO:
        case GUMBO_TAG_CANVAS:
        case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_INPUT:
            return true;
        default:
            return false;
    }
}

// These tags break the text on both sides: the walk checks them on the opening and on the closing
// visit.
bool starts_block(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_BODY:
            return true;
        default:
            return false;
    }
}

// Collects runs into blocks, collapsing HTML white space as a browser shows it.
class BlockSink {
  public:
    explicit BlockSink(qsizetype max_chars) : left_(max_chars) {}

    void text(const char* utf8, const Context& context) {
        if (left_ <= 0) return;
        for (QChar c : QString::fromUtf8(utf8)) {
            const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
            // Any stretch of white space shrinks to one flag, so "a \n b" comes out as "a b".
            if (space && !context.preformatted) {
                space_ = true;
                continue;
            }
            // Reached for preformatted text, where each line becomes a block of its own; an empty
            // line adds none.
            if (c == u'\n') {
                end_block();
                continue;
            }
            // Must come after the line feed test, because a line feed is a control character too.
            if (c.category() == QChar::Other_Control) continue;
            if (blocks_.empty() || open_ == false) start(context);
            // An owed space goes to the unmarked side, so a bold word never
            // brings a bold space with it.
            if (space_ && !blocks_.back().runs.empty()) {
                // In "a <b>b</b>" the space joins the run "a"; in "<b>a</b> b" it starts the plain
                // run " b". Between two marked runs it goes to the earlier one.
                if (plain(context))
                    append(u' ', context);
                else
                    blocks_.back().runs.back().text += u' ';
            }
            space_ = false;
            append(c, context);
            // Collapsed spaces are not charged: with a limit of 3, "a b c d" gives "a b c".
            if (--left_ <= 0) return;
        }
    }
    // Opens nothing itself, so the repeated calls from nested block tags do no harm. Clearing
    // space_ drops white space at the end of a block.
    void end_block() {
        open_ = false;
        space_ = false;
    }
    // Moves the blocks out, so it has to be the last call on the sink.
    std::vector<HtmlBlock> finish() { return std::move(blocks_); }

  private:
    static bool plain(const Context& c) {
        return !c.bold && !c.italic && !c.underline && c.href.isEmpty();
    }
    // The first character shown fixes the kind and level of the block. White space owed from
    // before it is dropped.
    void start(const Context& context) {
        blocks_.push_back({context.kind, context.level, {}});
        open_ = true;
        space_ = false;
    }
    // Needs a started block. Neighbours with the same marks share a run, so "<b>a</b><b>b</b>"
    // gives one run "ab".
    void append(QChar c, const Context& context) {
        auto& runs = blocks_.back().runs;
        if (runs.empty() || runs.back().bold != context.bold ||
            runs.back().italic != context.italic || runs.back().underline != context.underline ||
            runs.back().href != context.href)
            runs.push_back({{}, context.bold, context.italic, context.underline, context.href});
        runs.back().text += c;
    }

    std::vector<HtmlBlock> blocks_;
    qsizetype left_;
    // Whether the last block still takes text.
    bool open_ = false;
    // Whether collapsed white space is owed before the next character.
    bool space_ = false;
};

// Tags not listed keep the inherited context, so a paragraph inside a list item or quote keeps
// that kind.
Context inner_context(const GumboNode* node, GumboTag tag, Context c) {
    switch (tag) {
        case GUMBO_TAG_B:
        case GUMBO_TAG_STRONG:
            c.bold = true;
            break;
        case GUMBO_TAG_I:
        case GUMBO_TAG_EM:
            c.italic = true;
            break;
        case GUMBO_TAG_U:
        case GUMBO_TAG_INS:
            c.underline = true;
            break;
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
            c.kind = HtmlBlock::Kind::Heading;
            // Relies on Gumbo numbering H1 to H6 consecutively: H3 gives 1 + 2 = 3.
            c.level = 1 + int(tag - GUMBO_TAG_H1);
            break;
        case GUMBO_TAG_BLOCKQUOTE:
            c.kind = HtmlBlock::Kind::Quote;
            break;
        case GUMBO_TAG_UL:
            c.ordered_list = false;
            break;
        case GUMBO_TAG_OL:
            c.ordered_list = true;
            break;
        case GUMBO_TAG_LI:
            // The nearest enclosing list decides, since UL and OL each overwrite the flag.
            c.kind = c.ordered_list ? HtmlBlock::Kind::Numbered : HtmlBlock::Kind::Bullet;
            break;
        case GUMBO_TAG_PRE:
            c.preformatted = true;
            break;
        case GUMBO_TAG_A: {
            const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
            // Only links a reader can follow safely are kept as links.
            const QString url = href ? QString::fromUtf8(href->value).trimmed() : QString();
            // Any other address, a relative one for instance, leaves href as inherited and the
            // link text is still shown.
            if (url.startsWith("https://", Qt::CaseInsensitive) ||
                url.startsWith("http://", Qt::CaseInsensitive) ||
                url.startsWith("mailto:", Qt::CaseInsensitive))
                c.href = url;
            break;
        }
        default:
            break;
    }
    return c;
}

}  // namespace

std::vector<HtmlBlock> html_blocks(const QString& html, qsizetype max_chars) {
    const QByteArray utf8 = bounded_html(html);
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(),
                                                   static_cast<size_t>(utf8.size()));
    BlockSink sink(max_chars);
    // An explicit stack: nesting depth is not ours to choose.
    std::vector<Frame> stack{{output->document, false, {}}};
    while (!stack.empty()) {
        // A copy, because the pop destroys the entry and later pushes may move the stack's
        // storage.
        const Frame frame = stack.back();
        stack.pop_back();
        const GumboNode* node = frame.node;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA) {
            sink.text(node->v.text.text, frame.context);
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) continue;
        // The document node has no tag to read; the unknown tag is neither dropped nor a block.
        const GumboTag tag =
            node->type == GUMBO_NODE_DOCUMENT ? GUMBO_TAG_UNKNOWN : node->v.element.tag;
        if (dropped(tag)) continue;
        if (starts_block(tag)) sink.end_block();
        if (frame.closing || tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR) continue;
        const Context inner = inner_context(node, tag, frame.context);
        // Pushed before the children, so it is popped after all of them and closes the block
        // behind their text.
        stack.push_back({node, true, frame.context});
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                        : node->v.element.children;
        // Pushed last to first, so that the first child is popped first and the text keeps its
        // order.
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false, inner});
    }
    // The sink holds its own copies of the text and links, so the tree can go before the blocks
    // are returned.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return sink.finish();
}

}  // namespace mail
