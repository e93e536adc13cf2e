// Any bytes at all must decode without crashing, hanging or ballooning: what
// the decoded message keeps (text, HTML, attachment bytes, addresses) stays
// within a small multiple of the raw message.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "engine/decode/decode.h"
#include "engine/decode/header_text.h"

namespace {

// Decoding (base64, quoted-printable, charsets, encoded words) never makes
// more characters than bytes; a part may be kept twice (an HTML body and the
// text made from it, where each tag may stand for two line breaks), and the
// slack covers fixed texts such as the placeholder sender.
constexpr qsizetype kMaxGrowth = 4;
constexpr qsizetype kSlack = 4096;

qsizetype kept_size(const mail::MailMessage& message) {
    qsizetype kept = message.subject.size() + message.body.size() +
                     (message.html_body ? message.html_body->size() : 0);
    for (const mail::MessageAttachment& attachment : message.attachments)
        kept += attachment.data.size() + attachment.filename.size() + attachment.mime.size();
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype bound = kMaxGrowth * raw.size() + kSlack;
    if (const auto message = mail::decode_message(raw, 0, mail::FolderRole::Inbox)) {
        if (kept_size(*message) > bound) std::abort();
        // Every address takes at least one separator of the raw headers.
        if (qsizetype(message->to.size() + message->cc.size()) > raw.size() + 1) std::abort();
    }
    (void)mail::date_header_minutes(raw);
    if (mail::decode_header_text(raw).size() > bound) std::abort();
    return 0;
}
