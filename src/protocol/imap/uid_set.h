#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

namespace mail::imap {

// A UID as IMAP allows it: a number from 1 to 4294967295 written in plain digits
// (no sign, no leading zero); none for anything else, so a value a server made
// up never travels back in the next command.
std::optional<quint32> parse_uid(const QByteArray& text);

// A sequence set of UIDs as a server sends it ("1:3,7,9:10", a range either
// way round) appended to out as each UID it holds; false when it is no such
// set or would take out past at_most UIDs (out is then left part-filled).
bool append_uid_ranges(const QByteArray& text, size_t at_most, std::vector<quint32>& out);

// The UIDs one command asks for, so that answers can be checked against them.
class UidSet {
  public:
    // Exactly these UIDs, written in the given order joined by "," (no ranges).
    static UidSet of(std::vector<quint32> uids);
    // "first:*": first and every higher UID.
    static UidSet from(quint32 first);

    QByteArray text() const;
    bool contains(quint32 uid) const;
    bool empty() const { return listed_.empty() && !open_from_; }

  private:
    std::vector<quint32> listed_;
    std::vector<quint32> sorted_;
    std::optional<quint32> open_from_;
};

}  // namespace mail::imap
