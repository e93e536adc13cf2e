/*
 * Turns a byte count into a short label by dividing by 1024 until it fits a unit, with TB as the
 * last.
 */
#include "host/core/format.h"

namespace host::format {

QString bytes(std::uint64_t count) {
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    if (count < 1024) return QString("%1 B").arg(count);
    double value = double(count);
    int unit = -1;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // Round first, so 1023.96 KB becomes "1 MB" rather than "1024 KB".
    if (value >= 1023.95 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // From 9.95 on, one decimal would round to 10.0, so 9.94 gives 9.9 and 9.96 gives 10.
    const int decimals = value < 9.95 ? 1 : 0;
    QString number = QString::number(value, 'f', decimals);
    if (number.endsWith(".0")) number.chop(2);
    return number + ' ' + units[unit];
}

}  // namespace host::format
