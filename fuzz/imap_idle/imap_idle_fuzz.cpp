// What an idling connection hears must not depend on how the server's bytes
// were cut: the changes reported and the way IDLE ended are the same whole or
// cut in two anywhere, and no input crashes the reading or reports more
// changes than it had responses.
//
// Input: two bytes for the cut (an offset, taken modulo the stream's length),
// then the stream itself.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/imap/idle.h"
#include "protocol/imap/response_parser.h"

namespace {

using mail::imap::IdleSession;
using mail::imap::MailboxEvent;
using mail::imap::ResponseParser;

struct Heard {
    std::vector<MailboxEvent> events;
    IdleSession::Phase phase = IdleSession::Phase::Starting;
    bool failed = false;
    std::size_t responses = 0;
};

Heard listen(const QByteArray& stream, qsizetype cut) {
    ResponseParser parser;
    IdleSession idle("m1");
    Heard heard;
    for (const auto& [from, to] : {std::pair{qsizetype(0), cut}, std::pair{cut, stream.size()}}) {
        parser.feed(stream.constData() + from, to - from);
        for (;;) {
            auto next = parser.next();
            if (!next) {
                heard.failed = true;
                heard.phase = idle.phase();
                return heard;
            }
            if (!next.value()) break;
            ++heard.responses;
            if (auto event = idle.take(*next.value())) heard.events.push_back(*event);
        }
    }
    heard.phase = idle.phase();
    return heard;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    const qsizetype cut = stream.isEmpty() ? 0 : ((data[0] << 8) | data[1]) % stream.size();
    const Heard whole = listen(stream, stream.size());
    const Heard split = listen(stream, cut);
    if (whole.failed != split.failed) std::abort();
    if (!whole.failed && (whole.events != split.events || whole.phase != split.phase)) {
        std::abort();
    }
    if (whole.events.size() > whole.responses) std::abort();
    return 0;
}
