// An attachment's file name, as a sender writes it, becomes the name the save
// dialog suggests. Whatever the sender wrote, the suggestion must be one plain
// name in the chosen folder: no folder part, no control character, no leading
// dot, no broken UTF-16, at most 240 bytes of UTF-8, and cleaning it again
// changes nothing.
//
// Input: the name as UTF-16 (two bytes per unit, so unpaired surrogates
// occur too).
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "attachments/saving.h"

namespace {

bool is_control(QChar c) {
    return c.unicode() <= 0x1F || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString name(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(name.data(), data, size / 2 * 2);
    const QString cleaned = mail::clean_save_name(name);
    if (cleaned.isEmpty() || cleaned == "." || cleaned == "..") std::abort();
    if (cleaned.startsWith('.') || cleaned.trimmed() != cleaned) std::abort();
    if (cleaned.contains('/') || cleaned.contains('\\')) std::abort();
    for (const QChar c : cleaned)
        if (is_control(c)) std::abort();
    if (!QStringView(cleaned).isValidUtf16()) std::abort();
    if (cleaned.toUtf8().size() > mail::kMaxSaveNameBytes) std::abort();
    if (mail::clean_save_name(cleaned) != cleaned) std::abort();
    return 0;
}
