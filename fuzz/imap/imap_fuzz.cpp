// The IMAP response parser must give the same responses, and the same error,
// whether a server's bytes arrive whole or cut anywhere; and no input may crash
// it, hang it or grow it past its bounds: the bytes it looks at stay within a
// constant times the input however it is cut, what the responses keep is never
// more than the input, and (under the address sanitizer) the memory it holds
// stays within a constant times the input.
//
// What the client then reads out of the answers is held to the same input: a
// FETCH's UID, flags, date and body, the UIDs of a SEARCH, a LIST's mailbox,
// whose name decoded for people is never longer than as sent, and a STATUS's
// counts, each written back as the very digits it was read from.
//
// Input: one byte for the number of cuts (at most 15), two bytes per cut (an
// offset, taken modulo the stream's length), one byte for the literal keep
// limit (in bytes, so skipping is exercised too; 255 stands for the parser's
// default), then the stream itself.
#include <QByteArray>
#include <QByteArrayList>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/imap/fetch_response.h"
#include "protocol/imap/mailbox_list.h"
#include "protocol/imap/mailbox_status.h"
#include "protocol/imap/response_parser.h"
#include "protocol/imap/uid_set.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAP_FUZZ_COUNTS_MEMORY 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

using mail::imap::Response;
using mail::imap::ResponseParser;
using mail::imap::Value;

// Each byte is looked at by the line search, by the tokeniser and at most
// once more when a response starts; a cut adds one look at its end.
constexpr qint64 kExaminedPerByte = 4;
constexpr qint64 kExaminedPerCut = 2;
// A token costs about ResponseParser::kTokenCost bytes of bookkeeping (twice
// that while its list grows) and takes at least two bytes of input; the slack
// covers the parser's fixed buffers.
constexpr std::size_t kMemoryPerInputByte = 4 * ResponseParser::kTokenCost;
constexpr std::size_t kMemorySlack = 1u << 20;

std::size_t allocated_bytes() {
#ifdef IMAP_FUZZ_COUNTS_MEMORY
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

qint64 kept_bytes(const Value& v) {
    qint64 kept = v.text.size();
    for (const Value& item : v.items)
        kept += kept_bytes(item);
    return kept;
}

qint64 kept_bytes(const Response& r) {
    qint64 kept = r.tag.size() + r.status.size() + r.text.size();
    for (const Value& item : r.items)
        kept += kept_bytes(item);
    return kept;
}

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

// A UID is only ever read from plain digits, so writing it back gives the
// very bytes it came from.
void check_uid(const Value& item) {
    if (item.kind != Value::Kind::Atom) return;
    if (const auto uid = mail::imap::parse_uid(item.text)) {
        if (*uid == 0 || QByteArray::number(*uid) != item.text) std::abort();
    }
}

// A count read from a STATUS list is the digits of one of its items.
void check_count(const std::optional<quint32>& count, const Value& list) {
    if (!count) return;
    const QByteArray digits = QByteArray::number(*count);
    for (const Value& item : list.items) {
        if (item.kind == Value::Kind::Atom && item.text == digits) return;
    }
    std::abort();
}

void interpret(Response response, qint64 fed) {
    for (const Value& item : response.items) {
        check_uid(item);
        // An ESEARCH answer's ranges: never more UIDs than allowed, each valid.
        std::vector<quint32> uids;
        const bool read = mail::imap::append_uid_ranges(item.text, 4096, uids);
        if (uids.size() > 4096 || (read && uids.empty())) std::abort();
        for (const quint32 uid : uids) {
            if (uid == 0) std::abort();
        }
    }
    if (const auto listed = mail::imap::listed_mailbox(response)) {
        if (listed->raw_name.isEmpty() || listed->display_name.size() > listed->raw_name.size())
            std::abort();
    }
    if (const auto counted = mail::imap::mailbox_status(response)) {
        if (counted->mailbox.isEmpty() || counted->mailbox.size() > fed) std::abort();
        check_count(counted->messages, response.items[2]);
        check_count(counted->unseen, response.items[2]);
    }
    if (response.items.size() < 3 || !response.items[1].is_atom("FETCH") ||
        response.items[2].kind != Value::Kind::List) {
        return;
    }
    for (const Value& item : response.items[2].items) {
        check_uid(item);
        const auto date = mail::imap::parse_internal_date(item.text);
        if (date && (!date->isValid() || date->timeSpec() != Qt::UTC)) std::abort();
    }
    const mail::imap::FetchedMessage message = mail::imap::fetched_from(response.items[2].items);
    if (message.body && message.body->size() > fed) std::abort();
    if (message.body && message.body_skipped) std::abort();
}

QByteArrayList parse(const QByteArray& stream, const std::vector<qsizetype>& cuts, qsizetype limit,
                     bool interpret_answers) {
    ResponseParser parser;
    parser.set_literal_limit(limit);
    QByteArrayList out;
    qsizetype from = 0;
    qint64 kept = 0;
    std::vector<qsizetype> ends = cuts;
    ends.push_back(stream.size());
    const std::size_t before = allocated_bytes();
    for (const qsizetype end : ends) {
        parser.feed(stream.constData() + from, end - from);
        from = end;
        const std::size_t held = allocated_bytes();
        if (held > before && held - before > kMemoryPerInputByte * std::size_t(end) + kMemorySlack)
            std::abort();
        if (parser.bytes_examined() >
            kExaminedPerByte * parser.bytes_fed() + kExaminedPerCut * qint64(ends.size()))
            std::abort();
        for (;;) {
            auto next = parser.next();
            if (!next.ok()) {
                out << "error: " + next.error().toUtf8();
                return out;
            }
            if (!next.value()) break;
            kept += kept_bytes(*next.value());
            if (kept > parser.bytes_fed()) std::abort();
            out << describe(*next.value());
            if (interpret_answers) interpret(*next.value(), parser.bytes_fed());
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
    const qsizetype limit =
        data[header - 1] == 255 ? ResponseParser::kMaxLiteral : qsizetype(data[header - 1]);
    // The split parse gives the same responses, so reading them once is enough.
    if (parse(stream, {}, limit, true) != parse(stream, cuts, limit, false)) std::abort();
    return 0;
}
