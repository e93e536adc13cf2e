#include "host/ui/web/table_budget.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace host::web {

namespace {

// Qt's HTML reader caps colspan at this; rowspan adds no rows of its own.
constexpr int kMaxColspan = 20480;
// Stands for an entity the scan does not decode: never a letter or a digit,
// like every named entity Qt knows.
constexpr char16_t kUndecoded = u'\uFFFD';

enum class TagKind { Table, Row, Cell, Other };

struct Tag {
    qsizetype name_begin = 0;
    qsizetype name_end = 0;
    bool closing = false;
    bool self_closed = false;
    TagKind kind = TagKind::Other;
    int colspan = 1;
    int rowspan = 1;
};

// Walks the markup the way QTextHtmlParser reads it, reporting the table tags
// and the length of the text between tags. Every character is looked at a
// bounded number of times.
class TableTagScanner {
  public:
    explicit TableTagScanner(const QString& html) : html_(html), n_(html.size()) {}

    void run(const std::function<void(const Tag&)>& on_tag,
             const std::function<void(qsizetype)>& on_text) {
        while (pos_ < n_) {
            const qsizetype lt = html_.indexOf(u'<', pos_);
            const qsizetype text_end = lt < 0 ? n_ : lt;
            if (text_end > pos_) on_text(text_end - pos_);
            if (lt < 0) break;
            pos_ = lt + 1;
            Tag tag;
            if (read_tag(tag)) on_tag(tag);
        }
    }

  private:
    bool at(char16_t c, qsizetype offset = 0) const {
        return pos_ + offset < n_ && html_.at(pos_ + offset) == c;
    }

    void eat_space() {
        while (pos_ < n_ && html_.at(pos_).isSpace() && html_.at(pos_) != QChar::ParagraphSeparator)
            ++pos_;
    }

    void skip_past(char16_t c) {
        const qsizetype end = html_.indexOf(c, pos_);
        pos_ = end < 0 ? n_ : end + 1;
    }

    // After '<'. Returns false for comments and declarations.
    bool read_tag(Tag& tag) {
        eat_space();
        if (at(u'!')) {
            ++pos_;
            if (at(u'-') && at(u'-', 1)) {
                const qsizetype end = html_.indexOf(QStringLiteral("-->"), pos_ + 2);
                pos_ = end < 0 ? n_ : end + 3;
            } else {
                skip_past(u'>');
            }
            return false;
        }
        tag.closing = at(u'/');
        if (tag.closing) ++pos_;
        tag.name_begin = pos_;
        QString name = read_word().toLower();
        tag.name_end = pos_;
        if (tag.closing) name = name.trimmed();
        if (name == u"table")
            tag.kind = TagKind::Table;
        else if (name == u"tr")
            tag.kind = TagKind::Row;
        else if (name == u"td" || name == u"th")
            tag.kind = TagKind::Cell;
        if (!tag.closing && pos_ < n_ && html_.at(pos_).isSpace()) read_attributes(tag);
        // The rest of the tag up to '>'; a '/' on the way closes the element.
        while (pos_ < n_ && html_.at(pos_) != u'>') {
            if (html_.at(pos_) == u'/') tag.self_closed = true;
            ++pos_;
        }
        ++pos_;
        return true;
    }

    void read_attributes(Tag& tag) {
        while (pos_ < n_) {
            eat_space();
            if (at(u'>') || at(u'/')) break;
            const QString key = read_word().toLower();
            if (key.isEmpty()) break;
            eat_space();
            QString value = QStringLiteral("1");
            if (at(u'=')) {
                ++pos_;
                eat_space();
                value = read_word();
            }
            if (tag.kind != TagKind::Cell || value.isEmpty()) continue;
            bool ok = false;
            const int number = value.toInt(&ok);
            if (!ok) continue;
            if (key == u"colspan") tag.colspan = std::clamp(number, 1, kMaxColspan);
            if (key == u"rowspan") tag.rowspan = std::max(1, number);
        }
    }

    // One word, possibly quoted, with its entities decoded.
    QString read_word() {
        QString word;
        if (at(u'"')) {
            ++pos_;
            while (pos_ < n_) {
                const QChar c = html_.at(pos_++);
                if (c == u'"') break;
                if (c == u'&')
                    word += read_entity();
                else
                    word += c;
            }
        } else if (at(u'\'')) {
            ++pos_;
            while (pos_ < n_) {
                const QChar c = html_.at(pos_++);
                // A backslash before the quote keeps the word open.
                if (c == u'\'' && html_.at(pos_ - 2) != u'\\') break;
                word += c;
            }
        } else {
            while (pos_ < n_) {
                const QChar c = html_.at(pos_);
                if (c == u'>' || (c == u'/' && at(u'>', 1)) || c == u'<' || c == u'=' ||
                    c.isSpace())
                    break;
                ++pos_;
                if (c == u'&')
                    word += read_entity();
                else
                    word += c;
            }
        }
        return word;
    }

    // After '&': a character reference of up to nine characters ending at ';'
    // (or at the end of the text). When it is not one, the '&' stands alone.
    QString read_entity() {
        const qsizetype start = pos_;
        qsizetype length = 0;
        bool complete = false;
        while (pos_ < n_) {
            const QChar c = html_.at(pos_++);
            if (c.isSpace() || pos_ - start > 9) {
                pos_ = start;
                return QStringLiteral("&");
            }
            if (c == u';') {
                complete = true;
                break;
            }
            ++length;
        }
        Q_UNUSED(complete);
        const QStringView entity = QStringView(html_).mid(start, length);
        if (entity.size() > 1 && entity.at(0) == u'#') {
            QStringView digits = entity.mid(1);
            int base = 10;
            if (!digits.isEmpty() && digits.at(0).toLower() == u'x') {
                digits = digits.mid(1);
                base = 16;
            }
            bool ok = false;
            const uint code = digits.toUInt(&ok, base);
            if (ok) {
                // 0x80-0x9f are read as windows-1252: punctuation, never a
                // letter or digit the scan cares about.
                if ((code >= 0x80 && code < 0xa0) || code > 0x10ffff) return QString(kUndecoded);
                const char32_t character = code;
                return QString::fromUcs4(&character, 1);
            }
        }
        // A named entity is never an ASCII letter or digit; one of letters and
        // digits only is consumed as Qt would.
        const bool named =
            !entity.isEmpty() && std::all_of(entity.begin(), entity.end(), [](QChar c) {
                return c.unicode() < 0x80 && c.isLetterOrNumber();
            });
        if (named) return QString(kUndecoded);
        pos_ = start;
        return QStringLiteral("&");
    }

    const QString& html_;
    const qsizetype n_;
    qsizetype pos_ = 0;
};

// The layout weight of what sits at a nesting depth (1 for the outermost
// table), saturating rather than overflowing.
qint64 depth_weight(int depth) {
    return qint64(1) << std::clamp(depth - 1, 0, 40);
}

// Work never needs to be told apart past this; sums and products stop here.
constexpr qint64 kMaxCount = std::numeric_limits<qint64>::max() / 4;

qint64 saturating_add(qint64 a, qint64 b) {
    return std::min(kMaxCount, a + b);
}

// For counts that are not negative.
qint64 saturating_multiply(qint64 a, qint64 b) {
    if (a == 0 || b == 0) return 0;
    return a > kMaxCount / b ? kMaxCount : a * b;
}

struct TableEstimate {
    int depth = 1;
    qint64 rows = 0;
    qint64 row_columns = 0;
    qint64 columns = 0;
    qint64 spanning_columns = 0;  // cells spanning rows push later rows right
    qint64 grid() const {
        return saturating_multiply(
            std::max<qint64>(rows, 1),
            saturating_add(std::max(columns, row_columns), spanning_columns));
    }
};

struct WorkByDepth {
    // Index 0 is outside every table; the last slot holds everything deeper
    // than the nesting ever kept.
    std::vector<qint64> text = std::vector<qint64>(kMaxTableNesting + 2, 0);
    std::vector<qint64> grids = std::vector<qint64>(kMaxTableNesting + 2, 0);
};

// What the markup declares, per nesting depth: the characters of text (and
// one for every other tag, which may start a block) and the table grids.
WorkByDepth estimate_work(const QString& html) {
    WorkByDepth work;
    const std::size_t last = work.text.size() - 1;
    std::vector<TableEstimate> tables;
    std::vector<std::size_t> open;
    auto add_text = [&](qint64 amount) {
        const std::size_t slot = std::min(open.size(), last);
        work.text[slot] = saturating_add(work.text[slot], amount);
    };
    TableTagScanner(html).run(
        [&](const Tag& tag) {
            if (tag.kind == TagKind::Other) return add_text(1);
            if (tag.kind == TagKind::Table) {
                if (tag.closing) {
                    if (!open.empty()) open.pop_back();
                } else if (!tag.self_closed) {
                    tables.push_back({int(open.size()) + 1});
                    open.push_back(tables.size() - 1);
                }
                return;
            }
            if (open.empty() || tag.closing) return;
            TableEstimate& table = tables[open.back()];
            if (tag.kind == TagKind::Row) {
                ++table.rows;
                table.columns = std::max(table.columns, table.row_columns);
                table.row_columns = 0;
            } else {
                table.rows = std::max<qint64>(table.rows, 1);
                table.row_columns = saturating_add(table.row_columns, tag.colspan);
                if (tag.rowspan > 1)
                    table.spanning_columns = saturating_add(table.spanning_columns, tag.colspan);
            }
        },
        add_text);
    constexpr qint64 kMaxGrid = qint64(1) << 40;  // keeps the products below from overflowing
    for (const TableEstimate& table : tables) {
        const std::size_t slot = std::min<std::size_t>(table.depth, last);
        work.grids[slot] =
            saturating_add(work.grids[slot],
                           std::min(table.grid(), kMaxGrid) * kCellWork * depth_weight(int(slot)));
    }
    return work;
}

// The deepest nesting whose work fits the budget. Text in the tables that
// are let go flows into the deepest kept one, and costs what it costs there.
int depth_within_budget(const QString& html) {
    const WorkByDepth work = estimate_work(html);
    int kept = 0;
    for (int depth = 1; depth <= kMaxTableNesting; ++depth) {
        qint64 total = 0;
        for (std::size_t d = 0; d < work.text.size(); ++d) {
            const int at = std::min(int(d), depth);
            total = saturating_add(
                total, saturating_multiply(work.text[d], at == 0 ? 0 : depth_weight(at)));
            if (int(d) <= depth) total = saturating_add(total, work.grids[d]);
        }
        if (total > kMaxTableWork) break;
        kept = depth;
    }
    return kept;
}

// Keeps tables up to max_depth; deeper ones become spans, their rows blocks
// and their cells spans, as do rows and cells outside any kept table.
QString rewrite_tables(const QString& html, int max_depth) {
    QString out;
    out.reserve(html.size() + html.size() / 8);
    qsizetype copied = 0;
    std::vector<bool> open;  // kept or not, innermost last
    auto rename = [&](const Tag& tag, QStringView to, bool space_before) {
        out += QStringView(html).mid(copied, tag.name_begin - copied);
        if (space_before) {
            // Cells turned to spans would run their texts together.
            const qsizetype lt = out.lastIndexOf(u'<');
            out.insert(lt, u' ');
        }
        out += to;
        copied = tag.name_end;
    };
    TableTagScanner(html).run(
        [&](const Tag& tag) {
            if (tag.kind == TagKind::Other) return;
            if (tag.kind == TagKind::Table) {
                bool kept = false;
                if (tag.closing) {
                    if (open.empty()) return;
                    kept = open.back();
                    open.pop_back();
                } else {
                    kept = int(open.size()) < max_depth && (open.empty() || open.back());
                    if (!tag.self_closed) open.push_back(kept);
                }
                if (!kept) rename(tag, u"span", false);
                return;
            }
            if (!open.empty() && open.back()) return;
            if (tag.kind == TagKind::Row)
                rename(tag, u"div", false);
            else
                rename(tag, u"span", !tag.closing);
        },
        [](qsizetype) {});
    out += QStringView(html).mid(copied);
    return out;
}

}  // namespace

QString limit_tables(const QString& html) {
    return rewrite_tables(html, depth_within_budget(html));
}

QString remove_tables(const QString& html) {
    return rewrite_tables(html, 0);
}

qint64 table_work(const QTextDocument& document) {
    qint64 work = 0;
    struct Level {
        QTextFrame* frame;
        int depth;
    };
    std::vector<Level> pending{{document.rootFrame(), 0}};
    while (!pending.empty()) {
        const Level level = pending.back();
        pending.pop_back();
        for (QTextFrame* child : level.frame->childFrames()) {
            int depth = level.depth;
            if (const auto* table = qobject_cast<QTextTable*>(child)) {
                depth += 1;
                const qint64 cells = qint64(table->rows()) * table->columns();
                const qint64 chars = child->lastPosition() - child->firstPosition();
                const qint64 own = saturating_add(saturating_multiply(cells, kCellWork), chars);
                work = saturating_add(work, saturating_multiply(own, depth_weight(depth)));
            }
            pending.push_back({child, depth});
        }
    }
    return work;
}

}  // namespace host::web
