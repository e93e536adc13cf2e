#pragma once

#include <QByteArray>
#include <vector>

namespace mail::imap {

// One parsed token of a server response: atoms keep their bytes as sent (flags,
// numbers, section names such as BODY[]), strings are already unquoted or read
// from their literal, lists hold their items.
struct Value {
    enum class Kind { Atom, String, Nil, List };
    Kind kind = Kind::Atom;
    QByteArray text;
    std::vector<Value> items;
    // A literal the parser read past without keeping (over the size it may keep);
    // text is then empty and literal_size says how large it was.
    bool skipped = false;
    qint64 literal_size = 0;

    bool is_atom(const char* word) const;  // ASCII case-insensitive
    // Atom or string bytes; empty for NIL and lists.
    const QByteArray& bytes() const { return text; }
};

struct Response {
    enum class Kind { Untagged, Tagged, Continuation };
    Kind kind = Kind::Untagged;
    QByteArray tag;
    // OK, NO, BAD, BYE or PREAUTH (upper case) for status responses, else empty.
    QByteArray status;
    // Free text after a status word, or after "+" for a continuation request.
    QByteArray text;
    // Data responses ("* 3 FETCH (...)", "* SEARCH 1 2", "* LIST ..."): the tokens
    // after "*".
    std::vector<Value> items;
    // Non-zero when a line of this FETCH response was longer than the parser
    // reads: the bytes read past from there to the response's end. Items then
    // hold the message number, FETCH and the attributes seen before that line,
    // plus the UID when it could be made out.
    qint64 skipped_bytes = 0;
};

}  // namespace mail::imap
