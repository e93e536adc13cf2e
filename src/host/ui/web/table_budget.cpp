#include "host/ui/web/table_budget.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "host/ui/web/markup_scanner.h"

namespace host::web {

namespace {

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
    MarkupScanner(html).run(
        [&](const MarkupTag& tag) {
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
    auto rename = [&](const MarkupTag& tag, QStringView to, bool space_before) {
        out += QStringView(html).mid(copied, tag.name_begin - copied);
        if (space_before) {
            // Cells turned to spans would run their texts together.
            const qsizetype lt = out.lastIndexOf(u'<');
            out.insert(lt, u' ');
        }
        out += to;
        copied = tag.name_end;
    };
    MarkupScanner(html).run(
        [&](const MarkupTag& tag) {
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
