// Feeds arbitrary bytes to both action decoders. Whatever decodes must encode
// back to a payload that decodes to the same value, and applying a decoded
// action to a mail document must never fail except by Purge's refusal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/vocabulary.h"
#include "store/doc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);

    auto action = mail::decode_mail_action(mail::kMailActionKind, payload);
    if (auto* decoded = std::get_if<mail::MailAction>(&action)) {
        const auto encoded = mail::encode_mail_action(*decoded);
        auto again = mail::decode_mail_action(encoded.kind, encoded.payload);
        auto* round = std::get_if<mail::MailAction>(&again);
        if (!round || !(*round == *decoded)) std::abort();

        host::crdt::Document doc(1);
        mail::MailMessage message;
        message.message_id = "m@x";
        message.id = mail::stable_message_id(message.message_id);
        message.folder = mail::FolderRole::Trash;
        if (!mail::record_server_state(doc, message)) std::abort();
        auto applied = mail::apply_mail_action(doc, *decoded);
        if (!applied && applied.error() != mail::kPurgeRefused) std::abort();
        (void)mail::load_draft(doc);
    }

    auto operation = mail::decode_mail_operation(mail::kMailOperationKind, payload);
    if (auto* decoded = std::get_if<mail::MailOperation>(&operation)) {
        const auto encoded = mail::encode_mail_operation(*decoded);
        auto again = mail::decode_mail_operation(encoded.kind, encoded.payload);
        auto* round = std::get_if<mail::MailOperation>(&again);
        if (!round || !(*round == *decoded)) std::abort();
    }
    return 0;
}
