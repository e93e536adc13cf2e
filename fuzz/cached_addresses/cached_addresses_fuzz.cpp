// The address texts the cache keeps came from servers' ENVELOPE answers: any
// text must be read in one pass without crashing, and what comes out is made
// of the text's own characters, never more of them.
#include <cstdint>
#include <cstdlib>

#include "engine/live/cached_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype kept = 0;
    for (const mail::MailAddress& a : mail::cached_addresses(text)) {
        kept += a.email.size() + (a.name ? a.name->size() : 0);
    }
    if (kept > text.size()) std::abort();
    return 0;
}
