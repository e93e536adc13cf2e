/*
 * Turns a nominal text size into a ready font and fills in the dark colours. The user's text scale
 * is applied while the font is built, so callers pass unscaled sizes.
 */
#include "host/ui/theme.h"

#include <QFontDatabase>

namespace host {

QFont Typography::font(qreal size, QFont::Weight weight) const {
    QFont font(family);
    // Characters the first family lacks are taken from a later one.
    font.setFamilies({family, fallback, "Noto Color Emoji", "Droid Sans Fallback"});
    // Qt needs a pixel size above zero. Size 13 at a scale of 1.25 gives 16.25, rounded to 16.
    font.setPixelSize(qMax(1, qRound(size * scale)));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Sets colours only; radius and typography keep the record's defaults.
Theme Theme::dark() {
    Theme theme;
    theme.window = QColor(0x11, 0x13, 0x17);
    theme.sidebar = QColor(0x16, 0x18, 0x1d);
    theme.surface = QColor(0x1b, 0x1e, 0x24);
    theme.surface_raised = QColor(0x24, 0x28, 0x30);
    theme.hover = QColor(0x26, 0x2a, 0x33);
    theme.selected = QColor(0x2a, 0x3a, 0x5c);
    theme.border = QColor(0x2c, 0x31, 0x3a);
    theme.text = QColor(0xe8, 0xea, 0xee);
    theme.text_muted = QColor(0xa4, 0xab, 0xb8);
    theme.text_faint = QColor(0x73, 0x7b, 0x89);
    theme.accent = QColor(0x5b, 0x8d, 0xef);
    theme.accent_text = QColor(0xff, 0xff, 0xff);
    theme.danger = QColor(0xef, 0x5b, 0x5b);
    theme.warning = QColor(0xf0, 0xb4, 0x29);
    theme.success = QColor(0x3f, 0xbf, 0x7f);
    theme.focus_ring = QColor(0x8a, 0xb0, 0xff);
    // The second and third entries repeat warning and success. A shorter list would still compile
    // and leave invalid colours at the end.
    theme.palette = {QColor(0xef, 0x6c, 0x4a), QColor(0xf0, 0xb4, 0x29), QColor(0x3f, 0xbf, 0x7f),
                     QColor(0x9b, 0x6c, 0xf0), QColor(0xe0, 0x5a, 0x9b)};
    return theme;
}

}  // namespace host
