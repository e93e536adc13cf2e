// A cached header's texts (people, subject, threading) came from a server:
// any text at all must become a message without crashing or hanging, every
// address keeps within the text it came from, and the same header always
// gives the same identity.
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>

#include "engine/live/cached_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Fields are separated by NUL bytes, in this order.
    const QList<QByteArray> fields = bytes.split('\0');
    auto field = [&](qsizetype i) {
        return i < fields.size() ? QString::fromUtf8(fields[i]) : QString();
    };
    mail::cache::CachedHeader header;
    header.uid = 7;
    header.from = field(0);
    header.to = field(1);
    header.cc = field(2);
    header.subject = field(3);
    header.message_id = field(4);
    header.references = field(5);
    header.flags = field(6);
    const mail::CachedPlace place{"me@example.org", "INBOX", 3, mail::FolderRole::Inbox};
    const mail::MailMessage a = mail::cached_message(header, place);
    const mail::MailMessage b = mail::cached_message(header, place);
    if (a.id != b.id) std::abort();
    qsizetype people = 0;
    for (const auto* list : {&a.to, &a.cc})
        for (const mail::MailAddress& address : *list)
            people += address.email.size() + (address.name ? address.name->size() : 0);
    if (people > header.to.size() + header.cc.size()) std::abort();
    if (a.body_loaded || a.uid != 7) std::abort();
    return 0;
}
