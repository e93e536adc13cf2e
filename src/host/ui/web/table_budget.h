#pragma once

#include <QString>

class QTextDocument;

namespace host::web {

// QTextDocument lays a table inside a table out again for every pass of the
// outer one, so what a table holds costs about twice as much for every level
// it is nested at, and a table's cost grows with its whole grid (rows times
// columns, widened by colspan), not with the bytes that declared it. A short
// message can therefore hold minutes of layout. These functions keep the
// layout work of one document under a fixed budget.
//
// The unit of work is one character laid out once; a table cell costs as much
// as kCellWork characters. Each nesting level doubles the cost of what it
// holds.
inline constexpr qint64 kCellWork = 64;
// About half a second of layout on a desktop machine: far beyond what a
// newsletter (a few hundred cells, a few kilobytes of text, six levels at
// most) needs, and still quick enough that opening a hostile message does not
// stall the window.
inline constexpr qint64 kMaxTableWork = qint64(1) << 19;
// Deeper tables become plain text flow whatever the budget: newsletters seldom
// nest past six.
inline constexpr int kMaxTableNesting = 8;

// The HTML with every table deeper than the budget allows (and every row or
// cell outside a kept table) turned into plain blocks and spans, so the text
// still shows, in one flow. The scan follows Qt's own HTML reader closely
// (tag names after white space, quoted names, entities, comments, colspan), and
// is linear in the input.
QString limit_tables(const QString& html);

// The same rewrite with no table kept at all: the fallback when the parsed
// document still holds more table work than the estimate allowed.
QString remove_tables(const QString& html);

// The table work of a parsed document, measured on its real tables. It may
// count text nested in several tables more than once, so it stays an upper
// bound of what the layout does.
qint64 table_work(const QTextDocument& document);

}  // namespace host::web
