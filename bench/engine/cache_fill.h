/*
 * Derives each message from its UID alone, so the same range gives the same content on every run.
 * The fill writes headers in batches, then stores bodies whose subject number and Message-ID match
 * those headers. A failed write aborts the process.
 */
#pragma once

// Fills an account's mail cache with numbered messages: every header, and the
// bodies of the newest kBodies.
#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <vector>

#include "cache/mail_cache.h"

namespace bench {

using mail::cache::CachedHeader;

inline constexpr quint32 kBodies = 200;
inline constexpr quint32 kBatch = 1000;

inline CachedHeader make_header(quint32 uid) {
    CachedHeader h;
    h.uid = uid;
    // Every third message is read, and the flags follow from this so the two agree.
    h.seen = uid % 3 == 0;
    h.flags = h.seen ? "\\Seen" : "";
    // One minute apart, so a higher UID is newer: UID 6 gets 1700000360.
    h.internal_date = 1700000000 + std::int64_t(uid) * 60;
    h.size = 4000 + uid % 5000;
    h.subject = QString("Project update %1 for team%2").arg(uid).arg(uid % 5000);
    // One arg fills both marks; UIDs 1 and 701 share sender 1.
    h.from = QString("Sender %1 <sender%1@example.org>").arg(uid % 700);
    h.to = "Reader <reader@example.org>, Other Reader <other@example.org>";
    h.message_id = QString("<m%1@example.org>").arg(uid);
    h.references = "<root@example.org>";
    h.snippet = "The numbers for this week are in, and they look better than expected";
    return h;
}

inline QByteArray body_of(quint32 uid) {
    return QString(
               "From: Sender <sender@example.org>\r\nTo: reader@example.org\r\n"
               "Subject: Project update %1\r\nMessage-ID: <m%1@example.org>\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\n")
               .arg(uid)
               .toUtf8() +
           QByteArray("The numbers for this week are in.\r\n").repeated(60);
}

inline void fill(mail::cache::MailCache& cache, const QByteArray& mailbox, quint32 first,
                 quint32 last) {
    for (quint32 from = first; from <= last; from += kBatch) {
        std::vector<CachedHeader> batch;
        // The second test cuts the last batch short: 1 to 2500 gives 1000, 1000 and 500.
        for (quint32 uid = from; uid < from + kBatch && uid <= last; ++uid)
            batch.push_back(make_header(uid));
        if (!cache.upsert_headers(mailbox, batch, {{1, from + kBatch, 0}})) std::abort();
    }
    // Counts down from the newest: a last UID of 100000 stores 100000 to 99801.
    for (quint32 uid = last; uid > last - kBodies; --uid) {
        if (!cache.store_body(mailbox, uid, body_of(uid), "text")) std::abort();
    }
}

}  // namespace bench
