/*
 * Hit-tests depth first: null children are skipped, and the first child that answers wins.
 */
#include "host/ui/widget.h"

namespace host {

Widget* Widget::point_query(const QPointF& point) {
    if (!bounds_.contains(point)) return nullptr;
    for (Widget* child : children())
        if (Widget* hit = child ? child->point_query(point) : nullptr) return hit;
    return this;
}

}  // namespace host
