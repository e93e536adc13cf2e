// Feeds arbitrary bytes, as a mailto: URI, to the parser. Whatever it returns
// must stay within the draft's bounds and carry no line break outside the body.
#include <cstdint>
#include <cstdlib>

#include "actions/mailto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString uri =
        "mailto:" + QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto fields = mail::parse_mailto(uri);
    if (!fields) std::abort();
    for (const QString* header : {&fields->to, &fields->cc, &fields->bcc, &fields->subject}) {
        if (header->contains('\n') || header->contains('\r') || header->contains(QChar(0)))
            std::abort();
        if (header->size() > 2 * 8192) std::abort();
    }
    if (fields->body.size() > 2 * 262144 || fields->body.contains(QChar(0))) std::abort();
    return 0;
}
