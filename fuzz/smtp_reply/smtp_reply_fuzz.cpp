// Any bytes from an SMTP server must parse without crashing, hanging or
// ballooning, and give the same replies however they are split.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/smtp/reply_parser.h"

namespace {

struct Outcome {
    std::vector<mail::smtp::Reply> replies;
    bool failed = false;
};

Outcome parse(const QByteArray& bytes, qsizetype piece) {
    mail::smtp::ReplyParser parser;
    Outcome out;
    for (qsizetype at = 0; at < bytes.size() && !out.failed; at += piece) {
        parser.feed(bytes.mid(at, piece));
        for (;;) {
            auto next = parser.next();
            if (!next.ok()) {
                out.failed = true;
                break;
            }
            if (!next.value()) break;
            out.replies.push_back(*next.value());
        }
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
