#pragma once

#include <QDate>
#include <QtGlobal>

namespace mail::imap {

// Pieces for reading dates in place, shared by INTERNALDATE and the Date of an
// ENVELOPE: both are read on every message of a sync, so neither goes through
// QDateTime. Inline, as they sit in those loops.

// The digits text[at, at + count) as a number, or -1.
inline int digits_at(const char* text, qsizetype at, qsizetype count) {
    int n = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// The date at h:m:s in a zone `offset` seconds east of UTC, as seconds since
// 1970 (UTC). The caller has checked the fields.
inline qint64 epoch_seconds(QDate date, int h, int m, int s, qint64 offset) {
    constexpr qint64 kEpochDay = 2440588;  // the Julian day of 1970-01-01
    return (date.toJulianDay() - kEpochDay) * 86400 + h * 3600 + m * 60 + s - offset;
}

}  // namespace mail::imap
