#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

#include "host/core/i18n.h"
#include "host/ui/canvas.h"
#include "host/ui/image_store.h"
#include "host/ui/text.h"
#include "host/ui/theme.h"
#include "store/message.h"

namespace mail {

// The avatar colour of an address: a hash of its bytes (as stored, so letter case
// counts) picks one of eight colours; the display name plays no part.
QColor avatar_colour(const host::Theme& theme, const QByteArray& address, std::uint8_t seed);
// One or two upper-case initials of the display name (or the address), or "?".
QString avatar_initials(const MailAddress& person);
// The Gravatar picture of an address (trimmed, ASCII lower-cased, MD5).
QString gravatar_url(const QString& address);

// "Mar 5, 2026, 09:07" in UTC.
QString full_date(std::int64_t minutes);
// The list's compact date: time today, "Yesterday", weekday within a week, else "Mar 5".
QString list_date(std::int64_t now_minutes, std::int64_t minutes);

// The text shortened to the width; empty when the width is 1 or less.
QString elide(const host::TextRenderer& renderer, const QString& text, qreal size,
              QFont::Weight weight, qreal width);

// A person's round avatar centred on (cx, cy): their picture from the image
// store when it has one (cropped to the circle), otherwise coloured initials.
void draw_avatar(host::Canvas& canvas, const host::Theme& theme, host::ImageStore& images,
                 const MailAddress& person, qreal cx, qreal cy, qreal radius, std::uint8_t seed);

// A surface colour raised towards the text colour: 0 is the colour itself,
// 1 a strongly lifted card. Hover and pressed states are lifts of the surface.
QColor lift(const host::Theme& theme, const QColor& base, qreal amount);
// The colour with its alpha set to the fraction.
QColor with_alpha(const QColor& colour, qreal alpha);

using host::i18n::t;
using host::i18n::t_args;

// Days since 1970-01-01 by floor division, so minutes before 1970 land on the right day.
std::int64_t day_of(std::int64_t minutes);

}  // namespace mail
