/*
 * Turns minute counts into date text and mail addresses into avatars, and adjusts colours for the
 * views. Times are minutes since 1970-01-01; day_of splits off the day, which civil_from_days or
 * weekday then reads. No time zone is applied, so callers pass minutes already shifted to the zone
 * they want shown. draw_avatar prefers a picture from the image store and otherwise draws initials
 * on a colour derived from the address.
 */
#include "views/draw.h"

#include <QCryptographicHash>
#include <QDate>
#include <QRegularExpression>
#include <algorithm>

#include "host/ui/widgets/avatar.h"

namespace mail {

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The avatar service; pictures are looked up by the address's digest.
constexpr const char* kGravatarBase = "https://www.gravatar.com/";

struct Civil {
    std::int64_t year;
    unsigned month;  // 1-12
    unsigned day;    // 1-31
};

// The proleptic Gregorian date of a day number (days since 1970-01-01).
Civil civil_from_days(std::int64_t z) {
    // Moves day 0 to 0000-03-01. Years then start in March, which puts the leap day last. Day 0
    // becomes 719468: era 4, year 369 of the era, day 306 of the year, so 1 January 1970.
    z += 719468;
    // Rounds down for negative days too, which keeps doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const unsigned day = unsigned(doy - (153 * mp + 2) / 5 + 1);
    const unsigned month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began in March, so they count towards the next
    // calendar year.
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 0 = Sunday; 1970-01-01 was a Thursday.
unsigned weekday(std::int64_t days) {
    // The inner remainder can be negative before 1970, and adding 7 repairs it: day -5 gives -1,
    // then 6, a Saturday.
    return unsigned(((days + 4) % 7 + 7) % 7);
}

QString month_name(unsigned month) {
    // A month out of range gives "Jan" rather than a read outside the table.
    return kMonths[(month >= 1 && month <= 12) ? month - 1 : 0];
}

QString two_digits(std::int64_t value) {
    return QString("%1").arg(value, 2, 10, QChar('0'));
}

QString time_of_day(std::int64_t minutes) {
    // Subtracting the start of the day keeps q within 0 to 1439 for negative times as well: minute
    // -1 is on day -1, so q is 1439 and the result 23:59.
    const std::int64_t q = minutes - 1440 * day_of(minutes);
    return two_digits(q / 60) + ':' + two_digits(q % 60);
}

}  // namespace

std::int64_t day_of(std::int64_t minutes) {
    // Rounds down, where plain division would round towards zero and put minute -1 on day 0. Both
    // -1 and -1440 give day -1; -1441 gives day -2.
    return minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
}

QColor avatar_colour(const host::Theme& theme, const QByteArray& address, std::uint8_t seed) {
    unsigned h = seed;
    // The cast makes bytes above 127 count the same whether char is signed or not. Overflow of the
    // unsigned sum wraps, which is well defined.
    for (char byte : address)
        h = unsigned(std::uint8_t(byte)) + 31u * h;
    switch (h % 8) {
        case 0:
            return theme.accent;
        case 6:
            return QColor(217, 70, 239);
        case 7:
            return QColor(20, 184, 166);
        default:
            // Remainders 1 to 5 land here and use palette entries 0 to 4. For example, address "a"
            // with seed 0 hashes to 97, remainder 1, entry 0.
            return theme.palette[h % 8 - 1];
    }
}

QString avatar_initials(const MailAddress& person) {
    const QString source = person.name ? *person.name : person.email;
    static const QRegularExpression separators("[\\s.@_]+");
    const QStringList pieces = source.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return "?";
    // The first character may be a surrogate pair; upper-casing may give two characters.
    auto first = [](const QString& piece) {
        const int length = piece.at(0).isHighSurrogate() && piece.size() > 1 ? 2 : 1;
        return piece.left(length).toUpper();
    };
    return pieces.size() == 1 ? first(pieces[0]) : first(pieces[0]) + first(pieces[1]);
}

QString gravatar_url(const QString& address) {
    QByteArray bytes = address.trimmed().toUtf8();
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    return QString(kGravatarBase) + "avatar/" + QString::fromLatin1(digest) + "?s=96&d=404";
}

QString full_date(std::int64_t minutes) {
    const Civil date = civil_from_days(day_of(minutes));
    return QString("%1 %2, %3, %4")
        .arg(month_name(date.month))
        .arg(date.day)
        .arg(date.year)
        .arg(time_of_day(minutes));
}

QString list_date(std::int64_t now_minutes, std::int64_t minutes) {
    // Counts calendar days, not spans of 24 hours: a message from 23:59 is "Yesterday" two minutes
    // later.
    const std::int64_t k = day_of(now_minutes) - day_of(minutes);
    if (k == 0) return time_of_day(minutes);
    if (k == 1) return "Yesterday";
    // Stops at 6 because a weekday 7 days back would have the same name as today. Older and future
    // days show month and day.
    if (k >= 2 && k <= 6) return kWeekdays[weekday(day_of(minutes))];
    const Civil date = civil_from_days(day_of(minutes));
    return month_name(date.month) + ' ' + QString::number(date.day);
}

QString elide(const host::TextRenderer& renderer, const QString& text, qreal size,
              QFont::Weight weight, qreal width) {
    if (width <= 1) return {};
    return renderer.elide_to_width_weighted(text, size, weight, width);
}

void draw_avatar(host::Canvas& canvas, const host::Theme& theme, host::ImageStore& images,
                 const MailAddress& person, qreal cx, qreal cy, qreal radius, std::uint8_t seed) {
    const QRectF square(cx - radius, cy - radius, 2 * radius, 2 * radius);
    const QImage* picture = images.get(gravatar_url(person.email));
    // An empty picture would divide by zero below, so it falls back to the initials just as a
    // missing one does.
    if (picture && picture->width() > 0 && picture->height() > 0) {
        // Cover the circle: scale by the larger factor and centre, never letterbox.
        const qreal s = std::max(2 * radius / picture->width(), 2 * radius / picture->height());
        // With radius 20, an 80 by 40 picture gets factor 1 and keeps its size; the clip cuts 20
        // from each side.
        const QSizeF size(picture->width() * s, picture->height() * s);
        const QRectF target(cx - size.width() / 2, cy - size.height() / 2, size.width(),
                            size.height());
        canvas.push_clip(square, radius);
        canvas.image(target, *picture);
        canvas.pop_clip();
        return;
    }
    host::Avatar::draw_at(canvas, theme, square, avatar_initials(person),
                          avatar_colour(theme, person.email.toUtf8(), seed));
}

QColor lift(const host::Theme& theme, const QColor& base, qreal amount) {
    // A lift of 1 moves a fifth of the way to the text colour: enough to read as
    // a raised card on the dark surfaces without washing out the text on it.
    const qreal f = std::clamp(amount, qreal(0), qreal(1)) * 0.2;
    return QColor::fromRgbF(base.redF() + (theme.text.redF() - base.redF()) * f,
                            base.greenF() + (theme.text.greenF() - base.greenF()) * f,
                            base.blueF() + (theme.text.blueF() - base.blueF()) * f, base.alphaF());
}

// Replaces the colour's own alpha instead of multiplying by it.
QColor with_alpha(const QColor& colour, qreal alpha) {
    QColor out = colour;
    out.setAlphaF(std::clamp(alpha, qreal(0), qreal(1)));
    return out;
}

}  // namespace mail
