#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <array>

namespace host {

// Font family, sizes and weights shared by every view.
struct Typography {
    QString family = "Inter";
    QString fallback = "DejaVu Sans";
    qreal caption = 11;
    qreal small = 12;
    qreal body = 13;
    qreal emphasis = 14;
    qreal title = 17;
    qreal heading = 22;
    qreal scale = 1.0;  // the user's text scale; sizes above are multiplied by it

    QFont font(qreal size, QFont::Weight weight = QFont::Normal) const;
};

// Colours of one look. Views name roles, never raw colours, so a second theme
// only has to fill this record.
struct Theme {
    QColor window;          // behind everything
    QColor sidebar;         // folder column
    QColor surface;         // list and reader panes
    QColor surface_raised;  // cards, menus, the compose panel
    QColor hover;
    QColor selected;
    QColor border;
    QColor text;
    QColor text_muted;
    QColor text_faint;
    QColor accent;
    QColor accent_text;  // text drawn on the accent colour
    QColor danger;
    QColor warning;
    QColor success;
    QColor focus_ring;
    std::array<QColor, 5> palette;  // further distinct colours (avatars, labels)
    qreal radius = 8;
    Typography type;

    static Theme dark();
};

}  // namespace host
