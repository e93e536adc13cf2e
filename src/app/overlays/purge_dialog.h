#pragma once

#include <QRectF>

namespace mail {

// The confirmation's buttons inside its card, where they are drawn, pressed
// and reported to assistive technology.
QRectF purge_confirm_button(const QRectF& dialog);
QRectF purge_cancel_button(const QRectF& dialog);

}  // namespace mail
