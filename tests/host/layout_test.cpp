/*
 * Builds small trees, computes them in a given rectangle and compares the rectangle kept for each
 * node. Nodes are added children first, because a parent is given the ids of its children.
 */
#include "host/ui/layout.h"

#include <gtest/gtest.h>

using namespace host;

TEST(LayoutTree, FixedColumnsThenFlexibleShareByWeight) {
    LayoutTree tree;
    const NodeId side = tree.add(LayoutStyle::fixed(260));
    const NodeId list = tree.add(LayoutStyle::fixed(340));
    const NodeId a = tree.add(LayoutStyle::flex(1));
    const NodeId b = tree.add(LayoutStyle::flex(3));
    const NodeId root =
        tree.add(LayoutStyle::flex().row(4).padded({10, 5, 10, 5}), {side, list, a, b});
    tree.compute(root, QRectF(0, 0, 1280, 800));
    EXPECT_EQ(tree.rect(side), QRectF(10, 5, 260, 790));
    // The left edge 274 is the padding 10, the side column 260 and one gap of 4.
    EXPECT_EQ(tree.rect(list), QRectF(274, 5, 340, 790));
    // 1260 - 12 gap - 600 fixed = 648 left: 162 and 486.
    EXPECT_EQ(tree.rect(a), QRectF(618, 5, 162, 790));
    // 784 is 618 + 162 + 4, and the right edge, 1270, leaves the padding of 10.
    EXPECT_EQ(tree.rect(b), QRectF(784, 5, 486, 790));
}

TEST(LayoutTree, MinimumsHoldAndNestedColumnsFollow) {
    LayoutTree tree;
    const NodeId header = tree.add(LayoutStyle::fixed(50));
    const NodeId body = tree.add(LayoutStyle::flex());
    const NodeId column = tree.add(LayoutStyle::flex(1, 300).column(), {header, body});
    const NodeId other = tree.add(LayoutStyle::flex(1));
    const NodeId root = tree.add(LayoutStyle::flex().row(), {column, other});
    tree.compute(root, QRectF(0, 0, 400, 200));
    EXPECT_EQ(tree.rect(column).width(), 300);  // its share (200) is below the minimum
    // The minimum is served first, so this one gets 400 - 300 = 100 instead of an even 200.
    EXPECT_EQ(tree.rect(other).width(), 100);
    EXPECT_EQ(tree.rect(header), QRectF(0, 0, 300, 50));
    EXPECT_EQ(tree.rect(body), QRectF(0, 50, 300, 150));

    // Too little room: fixed children keep their size, flexible ones get nothing.
    tree.compute(root, QRectF(0, 0, 100, 40));
    // The header keeps 50 although the root is just 40 high.
    EXPECT_EQ(tree.rect(header).height(), 50);
    EXPECT_GE(tree.rect(body).height(), 0);
}
