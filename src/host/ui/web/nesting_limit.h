#pragma once

#include <QString>

namespace host::web {

// Qt's HTML reader spends time on every element in proportion to how deeply
// it sits, so a message of nothing but unclosed tags, a few bytes each, costs
// time that grows with the square of its length: 40 KB of "<div>" take
// seconds, a megabyte hours. Elements nested deeper than this lose their tags
// (their text stays, in the innermost element kept), so reading a document
// costs at most about twice what a flat one of the same size does. Real mail
// stays below it: a newsletter's nested tables take a few dozen levels, and a
// reply quoted twenty times about sixty.
inline constexpr int kMaxElementNesting = 100;

// The HTML with the start and end tags of every element nested deeper than
// kMaxElementNesting left out. Nesting is followed as Qt's reader builds it:
// void elements and self-closed tags open nothing; an end tag closes the
// nearest open element of its name; a new paragraph, list item, row or cell
// closes the one before it. Linear in the input.
QString limit_nesting(const QString& html);

}  // namespace host::web
