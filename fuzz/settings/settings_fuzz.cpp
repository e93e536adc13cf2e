// Feeds arbitrary bytes to the stored-text decoders: an account's settings
// value and the draft kept in the mail document (its fields and its attachment
// list). Whatever decodes must encode back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "accounts/config.h"
#include "store/doc.h"
#include "store/draft_bounds.h"
#include "store/draft_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::string text = bytes.toStdString();

    auto settings = mail::decode_settings_text(bytes);
    if (settings) {
        const auto& decoded = settings.value();
        const auto encoded = mail::encode_settings(decoded.config, decoded.collapsed);
        auto again = mail::decode_settings_text(QByteArray::fromStdString(encoded.dump()));
        if (!again || !(again.value().config == decoded.config) ||
            again.value().collapsed != decoded.collapsed)
            std::abort();
    }

    if (auto parsed = mail::json::parse_strict(text)) {
        if (auto draft = mail::draft_from_json(parsed.value())) {
            auto back = mail::draft_from_json(mail::draft_to_json(draft.value()));
            if (!back || !(back.value() == draft.value())) std::abort();
        }
    }

    // The same bytes as the stored draft's texts.
    host::crdt::Document doc(1);
    {
        auto tx = doc.transaction();
        const auto draft = tx.ensure_map(host::crdt::kRoot, "draft");
        tx.put(draft, "attachments", text);
        tx.put(draft, "calendar_ics", text);
        tx.put(draft, "subject", text);
        if (!tx.commit()) std::abort();
    }
    auto loaded = mail::load_draft(doc);
    if (!loaded) std::abort();
    // Loading holds the attachments and the invitation to their bounds.
    if (mail::clean_attachment_list(loaded->attachments) != loaded->attachments) std::abort();
    if (loaded->calendar_ics && !mail::is_bounded_calendar(*loaded->calendar_ics)) std::abort();
    return 0;
}
