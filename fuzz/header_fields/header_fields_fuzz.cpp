// A header block a server sent for the header sync: any bytes must give fields
// without crashing or hanging, and each address field must read the same in
// place as through GMime, which the in-place reader stands in for.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "engine/sync/header_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));
    const mail::sync::HeaderFields f = mail::sync::header_fields(block);
    for (const QByteArray* raw : {&f.from, &f.to, &f.cc}) {
        if (mail::sync::address_text(*raw) != mail::sync::gmime_address_text(*raw)) std::abort();
    }
    // A field list of its own, whole, as the in-place reader sees lists.
    if (mail::sync::address_text(block) != mail::sync::gmime_address_text(block)) std::abort();
    return 0;
}
