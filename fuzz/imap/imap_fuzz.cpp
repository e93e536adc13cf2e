// The IMAP response parser must give the same responses, and the same error,
// whether a server's bytes arrive whole or cut anywhere; and no input may crash
// it, hang it or grow it past its bounds.
//
// Input: one byte for the number of cuts (at most 15), two bytes per cut (an
// offset, taken modulo the stream's length), one byte for the literal keep
// limit (in bytes, so skipping is exercised too), then the stream itself.
#include <QByteArray>
#include <QByteArrayList>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/imap/response_parser.h"

namespace {

using mail::imap::Response;
using mail::imap::ResponseParser;
using mail::imap::Value;

QByteArray describe(const Value& v) {
    QByteArray out = QByteArray::number(int(v.kind)) + (v.skipped ? "!" : "") +
                     QByteArray::number(v.literal_size) + ':' + v.text;
    for (const Value& item : v.items)
        out += '(' + describe(item) + ')';
    return out;
}

QByteArray describe(const Response& r) {
    QByteArray out = QByteArray::number(int(r.kind)) + '|' + r.tag + '|' + r.status + '|' + r.text;
    for (const Value& item : r.items)
        out += '|' + describe(item);
    return out;
}

QByteArrayList parse(const QByteArray& stream, const std::vector<qsizetype>& cuts,
                     qsizetype limit) {
    ResponseParser parser;
    parser.set_literal_limit(limit);
    QByteArrayList out;
    qsizetype from = 0;
    std::vector<qsizetype> ends = cuts;
    ends.push_back(stream.size());
    for (const qsizetype end : ends) {
        parser.feed(stream.constData() + from, end - from);
        from = end;
        for (;;) {
            auto next = parser.next();
            if (!next.ok()) {
                out << "error: " + next.error().toUtf8();
                return out;
            }
            if (!next.value()) break;
            out << describe(*next.value());
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t cut_count = data[0] % 16;
    const std::size_t header = 1 + 2 * cut_count + 1;
    if (size < header) return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data + header),
                            static_cast<qsizetype>(size - header));
    std::vector<qsizetype> cuts;
    for (std::size_t i = 0; i < cut_count && !stream.isEmpty(); ++i) {
        const int offset = data[1 + 2 * i] << 8 | data[2 + 2 * i];
        cuts.push_back(offset % stream.size());
    }
    std::sort(cuts.begin(), cuts.end());
    const qsizetype limit = data[header - 1];
    if (parse(stream, {}, limit) != parse(stream, cuts, limit)) std::abort();
    return 0;
}
