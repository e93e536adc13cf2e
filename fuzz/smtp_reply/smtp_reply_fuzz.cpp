// Any bytes from an SMTP server must parse without crashing, hanging or
// ballooning, and give the same replies however they are split: the bytes the
// parser looks at stay within a constant times the input, what it buffers
// within one line (plus the piece just fed), and the replies keep no more than
// the input.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/smtp/reply_parser.h"

namespace {

using mail::smtp::ReplyParser;

// Each byte is searched for the line end once, copied out with its line once
// and moved at most once more when the buffer is compacted; a piece fed adds
// at most one look at its end.
constexpr qint64 kExaminedPerByte = 4;
constexpr qint64 kExaminedPerPiece = 1;

struct Outcome {
    std::vector<mail::smtp::Reply> replies;
    bool failed = false;
};

Outcome parse(const QByteArray& bytes, qsizetype piece) {
    ReplyParser parser;
    Outcome out;
    qint64 fed = 0;
    qint64 pieces = 0;
    qint64 kept = 0;
    for (qsizetype at = 0; at < bytes.size() && !out.failed; at += piece) {
        const QByteArray part = bytes.mid(at, piece);
        parser.feed(part);
        fed += part.size();
        ++pieces;
        for (;;) {
            auto next = parser.next();
            if (!next.ok()) {
                out.failed = true;
                break;
            }
            if (!next.value()) break;
            for (const QByteArray& line : next.value()->lines)
                kept += line.size();
            out.replies.push_back(*next.value());
        }
        if (parser.bytes_examined() > kExaminedPerByte * fed + kExaminedPerPiece * pieces)
            std::abort();
        if (kept > fed) std::abort();
        if (!out.failed && parser.buffered() > ReplyParser::kMaxLine + part.size()) std::abort();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the rest is split into pieces.
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const Outcome whole = parse(bytes, bytes.size() + 1);
    const Outcome split = parse(bytes, piece);
    if (whole.failed != split.failed || whole.replies.size() != split.replies.size()) std::abort();
    for (size_t i = 0; i < whole.replies.size(); ++i) {
        if (whole.replies[i].code != split.replies[i].code ||
            whole.replies[i].lines != split.replies[i].lines) {
            std::abort();
        }
        (void)whole.replies[i].text();
    }
    return 0;
}
