// Any bytes at all must decode without crashing, hanging or ballooning.
#include <QByteArray>
#include <cstdint>

#include "engine/decode.h"
#include "engine/header_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)mail::decode_message(raw, 0, mail::FolderRole::Inbox);
    (void)mail::date_header_minutes(raw);
    (void)mail::decode_header_text(raw);
    return 0;
}
