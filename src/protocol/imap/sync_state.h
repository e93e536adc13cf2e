#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

#include "protocol/imap/response.h"

namespace mail::imap {

// A closed run of UIDs, first <= last.
struct UidRange {
    quint32 first = 0;
    quint32 last = 0;
    bool operator==(const UidRange&) const = default;
};

// "41,43:116,118" (either end of a range may come first) as ranges in the order
// sent; none when any part is not a valid UID or there are more than max_ranges
// parts. Never expands a range, so "1:4294967295" costs one entry.
std::optional<std::vector<UidRange>> parse_uid_ranges(const QByteArray& text,
                                                      size_t max_ranges = 1 << 20);

// The UIDs written as a set with runs joined ("1:5,9,12:13"), in ascending order.
QByteArray uid_ranges_text(std::vector<quint32> uids);

// What SELECT said about a mailbox, for synchronisation. A server without
// CONDSTORE leaves highest_modseq at 0; NOMODSEQ says the mailbox keeps none.
struct SelectedMailbox {
    quint32 uid_validity = 0;
    quint32 uid_next = 0;
    quint32 exists = 0;
    quint64 highest_modseq = 0;
    bool no_modseq = false;
    bool read_only = false;
};

// The QRESYNC parameters of SELECT (RFC 7162): what the client knew last time.
struct KnownState {
    quint32 uid_validity = 0;
    quint64 highest_modseq = 0;
};

// "* VANISHED [(EARLIER)] set": the ranges; none for any other response, or one
// whose set cannot be read.
std::optional<std::vector<UidRange>> vanished_ranges(const Response& response);
// "* VANISHED (EARLIER) ...": a report of the past (QRESYNC), not a live expunge.
bool vanished_earlier(const Response& response);

// Reads SELECT's status codes (UIDVALIDITY, UIDNEXT, HIGHESTMODSEQ, NOMODSEQ)
// and EXISTS into state; true when the response was one of those.
bool note_select_response(const Response& response, SelectedMailbox& state);

}  // namespace mail::imap
