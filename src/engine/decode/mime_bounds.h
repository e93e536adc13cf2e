#pragma once

#include <QByteArray>

namespace mail {

// Most MIME objects (parts and embedded messages) one message may hold. Each
// costs the parser an object, so millions of tiny parts would cost memory out
// of all proportion to the message; real mail stays far below this.
inline constexpr int kMaxMimeParts = 1000;
// Deepest nesting of multiparts and embedded messages. The parser recurses
// once per level, so a crafted message nested a million deep would exhaust the
// stack; forwarded mail nests a handful of levels.
inline constexpr int kMaxMimeDepth = 32;

// How much of a raw message the parser may see. Only the MIME structure
// counts: boundary lines of the multiparts actually declared and the header
// blocks they open, so ordinary body lines ("-- " signatures, SQL comments,
// diffs) never cut anything.
struct MimeBounds {
    qsizetype keep = 0;  // bytes from the start; the whole message unless cut
    bool cut = false;    // parts past the limits were left out
};
MimeBounds mime_bounds(const QByteArray& raw);

}  // namespace mail
