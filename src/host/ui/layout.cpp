/*
 * Lays out nested rows and columns held in one flat vector, where a node's id is its index.
 * Children are added before their parent, because the parent's list needs their ids. The layout
 * then runs downwards from the root: each child gets its rectangle before its own children are
 * placed inside it.
 */
#include "host/ui/layout.h"

#include <algorithm>

namespace host {

NodeId LayoutTree::add(const LayoutStyle& style, const std::vector<NodeId>& children) {
    nodes_.push_back({style, children, {}});
    return nodes_.size() - 1;
}

void LayoutTree::compute(NodeId root, const QRectF& bounds) {
    nodes_.at(root).rect = bounds;
    place_children(nodes_.at(root));
}

void LayoutTree::place_children(Node& node) {
    if (node.children.empty()) return;
    const bool row = node.style.direction == Direction::Row;
    const QRectF inner = node.rect.marginsRemoved(node.style.padding);
    const qreal main_total = row ? inner.width() : inner.height();
    // Gaps lie only between children: three children with a gap of 8 use 16. The early return
    // above keeps the subtraction from wrapping round.
    const qreal gaps = node.style.gap * qreal(node.children.size() - 1);

    // Fixed children take their size first; flexible ones share what is left by
    // weight, but never below their minimum (the minimum is then taken out of the pool).
    qreal fixed = 0;
    qreal weights = 0;
    for (NodeId id : node.children) {
        const LayoutStyle& style = nodes_[id].style;
        if (style.main.kind == Length::Kind::Fixed)
            fixed += style.main.value;
        else
            weights += style.main.value;
    }
    // When fixed children and gaps need more than the space, nothing is left to share and the
    // children run past the edge.
    qreal free = std::max<qreal>(0, main_total - gaps - fixed);
    std::vector<qreal> sizes(node.children.size(), 0);
    std::vector<bool> settled(node.children.size(), false);
    // Settling one child at its minimum shrinks the share of the others, so passes repeat until
    // none falls short. With 100 free, equal weights and minimums of 70 and 0, both shares start
    // at 50; the first child settles at 70 and the second ends with 30.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            const LayoutStyle& style = nodes_[node.children[i]].style;
            if (settled[i] || style.main.kind != Length::Kind::Flex || weights <= 0) continue;
            const qreal share = free * style.main.value / weights;
            if (share < style.min_main) {
                sizes[i] = style.min_main;
                settled[i] = true;
                free = std::max<qreal>(0, free - style.min_main);
                weights -= style.main.value;
                changed = true;
            }
        }
    }
    qreal cursor = row ? inner.left() : inner.top();
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        Node& child = nodes_[node.children[i]];
        qreal size = sizes[i];
        if (child.style.main.kind == Length::Kind::Fixed)
            size = child.style.main.value;
        else if (!settled[i])
            size = weights > 0 ? free * child.style.main.value / weights : 0;
        child.rect = row ? QRectF(cursor, inner.top(), size, inner.height())
                         : QRectF(inner.left(), cursor, inner.width(), size);
        cursor += size + node.style.gap;
        place_children(child);
    }
}

}  // namespace host
