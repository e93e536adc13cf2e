#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <vector>

namespace host {

// The flexbox subset the views use: rows and columns of children with fixed or
// flexible sizes along the main axis, stretched across the other one.
enum class Direction { Row, Column };

struct Length {
    enum class Kind { Fixed, Flex };
    Kind kind = Kind::Flex;
    qreal value = 1;  // pixels for Fixed, weight for Flex

    static Length fixed(qreal pixels) { return {Kind::Fixed, pixels}; }
    static Length flex(qreal weight = 1) { return {Kind::Flex, weight}; }
};

struct LayoutStyle {
    Direction direction = Direction::Row;
    Length main = Length::flex();  // size along the parent's direction
    qreal min_main = 0;            // a flexible child never shrinks below this
    QMarginsF padding;
    qreal gap = 0;

    // A child of fixed size along its parent's direction.
    static LayoutStyle fixed(qreal pixels) {
        LayoutStyle style;
        style.main = Length::fixed(pixels);
        return style;
    }
    // A child that takes a share of the free space, never less than min.
    static LayoutStyle flex(qreal weight = 1, qreal min = 0) {
        LayoutStyle style;
        style.main = Length::flex(weight);
        style.min_main = min;
        return style;
    }
    // This node lays its children out in a row (or column), with gaps and padding.
    LayoutStyle& row(qreal gap_between = 0) {
        direction = Direction::Row;
        gap = gap_between;
        return *this;
    }
    LayoutStyle& column(qreal gap_between = 0) {
        direction = Direction::Column;
        gap = gap_between;
        return *this;
    }
    LayoutStyle& padded(const QMarginsF& margins) {
        padding = margins;
        return *this;
    }
};

using NodeId = std::size_t;

class LayoutTree {
  public:
    NodeId add(const LayoutStyle& style, const std::vector<NodeId>& children = {});
    // Lays the tree below root out into the given rectangle.
    void compute(NodeId root, const QRectF& bounds);
    QRectF rect(NodeId node) const { return nodes_.at(node).rect; }
    std::size_t size() const { return nodes_.size(); }

  private:
    struct Node {
        LayoutStyle style;
        std::vector<NodeId> children;
        QRectF rect;
    };
    void place_children(Node& node);

    std::vector<Node> nodes_;
};

}  // namespace host
