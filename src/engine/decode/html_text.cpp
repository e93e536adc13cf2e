/*
 * Turns an HTML body into plain text in three steps. bounded_html copies the source as UTF-8 and
 * leaves out start tags that would nest too deep, Gumbo parses what remains, and render walks the
 * tree in document order, feeding a TextSink. The sink writes no space or line break when it meets
 * one; it only notes that one is owed and settles the debt when the next visible character
 * arrives. That is why breaks at the very start or end leave no trace.
 */
#include "engine/decode/html_text.h"

#include <gumbo.h>

#include <QByteArray>
#include <vector>

namespace mail {

namespace {

// Upper bound for the list of open elements in bounded_html: a start tag that finds 256 entries
// open is left out.
constexpr std::size_t kMaxDepth = 256;

// render skips such an element before pushing its children, so the whole subtree vanishes, not
// just the tag.
bool is_dropped(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOSCRIPT:
            return true;
        default:
            return false;
    }
}

// These owe a line break both before and after their content. A break owed before any output is
// discarded, so BODY adds no empty first line.
bool is_block(GumboTag tag) {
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
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_CAPTION:
            return true;
        default:
            return false;
    }
}

// A subset of is_block that render tests first, so these owe a blank line where LI, DIV or TR owe
// a single break.
bool is_paragraph(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_HR:
            return true;
        default:
            return false;
    }
}

// Collects text while remembering whether a space or line break is owed, so
// white space never doubles and lines never start with a space.
class TextSink {
  public:
    void text(const char* utf8, bool preformatted) {
        const QString piece = QString::fromUtf8(utf8);
        if (preformatted) {
            // Owed breaks go out first; the piece then follows untouched, with its own spaces and
            // newlines.
            flush_pending();
            out_ += piece;
            return;
        }
        for (const QChar c : piece) {
            // Only HTML's own white space collapses; a no-break space is text.
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
                // Only noted, so "a \n b" comes out as "a b", even when the white space spans
                // several text nodes.
                space_ = true;
                continue;
            }
            flush_pending();
            out_ += c;
        }
    }
    // Owed breaks do not add up: a closing block followed by an opening one is
    // still one line break, and a paragraph edge is one blank line.
    void line_break() { owe_breaks(1); }
    void paragraph_break() { owe_breaks(2); }
    QString finish() { return out_.trimmed(); }

  private:
    void owe_breaks(int count) {
        // The larger debt wins: a P closing (2) before a DIV opening (1) gives two newlines, not
        // three.
        breaks_ = std::max(breaks_, count);
        // A space before a break would end up at the end of a line, so it is forgotten.
        space_ = false;
    }
    // Must run before anything visible is appended. With empty output both debts are cancelled
    // without writing, which keeps the text from starting with white space.
    void flush_pending() {
        if (breaks_ > 0 && !out_.isEmpty()) {
            // Only preformatted text can have left spaces here, since collapsed spaces are written
            // just ahead of a visible character.
            while (out_.endsWith(u' '))
                out_.chop(1);
            out_ += QString(breaks_, u'\n');
        } else if (space_ && !out_.isEmpty() && !out_.endsWith(u'\n')) {
            out_ += u' ';
        }
        breaks_ = 0;
        space_ = false;
    }

    QString out_;
    int breaks_ = 0;
    bool space_ = false;
};

// One visit to a node. Elements are visited twice, the second time with closing set, to owe the
// break after their content.
struct Frame {
    const GumboNode* node;
    bool closing;
    bool preformatted;
};

// Walks the tree with an explicit stack: nesting depth is not ours to choose.
void render(const GumboNode* root, TextSink& sink) {
    std::vector<Frame> stack{{root, false, false}};
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        const GumboNode* node = frame.node;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA) {
            sink.text(node->v.text.text, frame.preformatted);
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT &&
            node->type != GUMBO_NODE_TEMPLATE) {
            continue;
        }
        // A document node keeps its data in another union member, so v.element must not be read
        // for it.
        const GumboTag tag =
            node->type == GUMBO_NODE_DOCUMENT ? GUMBO_TAG_UNKNOWN : node->v.element.tag;
        if (is_dropped(tag)) continue;
        if (is_paragraph(tag)) {
            sink.paragraph_break();
        } else if (is_block(tag)) {
            sink.line_break();
        }
        // BR and HR have no content, so they get one visit and one break.
        if (frame.closing || tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR) continue;
        // Keeps neighbouring cells apart: cells "a" and "b" of one row give "a b" instead of "ab".
        if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) sink.text(" ", false);
        const bool pre = frame.preformatted || tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_TEXTAREA;
        // Pushed before the children, so it is popped after the whole subtree is done.
        stack.push_back({node, true, frame.preformatted});
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                        : node->v.element.children;
        // Pushed last to first, because the stack hands back the latest entry first and text must
        // come out in document order.
        for (unsigned i = children.length; i > 0; --i) {
            stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false, pre});
        }
    }
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Lower case makes <DIV> match </div>. The name ends at the first byte that is not an ASCII letter
// or digit.
QByteArray tag_name(const QByteArray& html, qsizetype from) {
    qsizetype end = from;
    while (end < html.size() &&
           (is_ascii_letter(html[end]) || (html[end] >= '0' && html[end] <= '9'))) {
        ++end;
    }
    return html.mid(from, end - from).toLower();
}

// Void elements have no end tag; counted as open, they would add depth that nothing takes away.
bool is_void(const QByteArray& name) {
    static const char* const kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    for (const char* known : kVoid) {
        if (name == known) return true;
    }
    return false;
}

// Elements that the next one of their kind closes implicitly.
bool closes_itself(const QByteArray& name) {
    return name == "p" || name == "li" || name == "dt" || name == "dd" || name == "tr" ||
           name == "td" || name == "th" || name == "option";
}

}  // namespace

// Gumbo's tree building costs time proportional to the square of the nesting
// depth, so tags that would open elements deeper than this are left out. The
// tracking mirrors HTML closely enough: end tags close up to their match, and
// the self-closing kinds close their predecessor.
QByteArray bounded_html(const QString& html) {
    const QByteArray utf8 = html.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    // Names of the kept elements still open, outermost first. Its size is the current depth and
    // never exceeds kMaxDepth.
    std::vector<QByteArray> open;
    qsizetype i = 0;
    while (i < utf8.size()) {
        const qsizetype lt = utf8.indexOf('<', i);
        if (lt < 0) {
            out.append(utf8.constData() + i, utf8.size() - i);
            break;
        }
        out.append(utf8.constData() + i, lt - i);
        const bool closing = lt + 1 < utf8.size() && utf8[lt + 1] == '/';
        const qsizetype name_at = lt + (closing ? 2 : 1);
        if (name_at >= utf8.size() || !is_ascii_letter(utf8[name_at])) {
            // No tag name follows, as in "a < b", so the character is copied alone and scanning
            // resumes right behind it.
            out.append('<');
            i = lt + 1;
            continue;
        }
        const QByteArray name = tag_name(utf8, name_at);
        qsizetype gt = utf8.indexOf('>', name_at);
        // An unfinished tag reaches to the end of the input: the rest is copied as it stands and
        // the loop ends.
        if (gt < 0) gt = utf8.size() - 1;
        bool keep = true;
        if (closing) {
            // Searches from the innermost element outwards and drops the match with everything
            // inside it. Without a match the list stays as it is.
            for (std::size_t k = open.size(); k > 0; --k) {
                if (open[k - 1] == name) {
                    open.resize(k - 1);
                    break;
                }
            }
        } else if (!is_void(name) && utf8[gt] == '>' && utf8[gt - 1] != '/') {
            // Popping before the depth test keeps siblings level: a thousand <p> in a row without
            // end tags stay at depth 1.
            if (closes_itself(name) && !open.empty() && open.back() == name) open.pop_back();
            keep = open.size() < kMaxDepth;
            if (keep) open.push_back(name);
        }
        // Only the tag itself can be missing; the text behind it is copied on the next round.
        if (keep) out.append(utf8.constData() + lt, gt + 1 - lt);
        i = gt + 1;
    }
    return out;
}

QString html_to_text(const QString& html) {
    const QByteArray utf8 = bounded_html(html);
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(),
                                                   static_cast<size_t>(utf8.size()));
    TextSink sink;
    render(output->document, sink);
    // The tree is freed with the options it was allocated with. The sink holds its own copies of
    // the text, so finish can follow.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return sink.finish();
}

}  // namespace mail
