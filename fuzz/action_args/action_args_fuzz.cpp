// Feeds arbitrary bytes to the decoding of outside action arguments: the first
// byte picks an action of a small resource tree, the rest is its JSON argument
// text. Whatever passes the schema must build an action that decodes again;
// the same bytes are also read as semantic target identifiers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/resources.h"
#include "actions/semantic_target.h"
#include "actions/vocabulary.h"

namespace {

// Holds one fixed mailbox and the actions the fuzzer can pick from. The pointers in actions point
// into root and message, so a copied Tree would still point into the original, and neither
// resource may change once they are collected.
struct Tree {
    std::vector<mail::AccountRecord> accounts;
    mail::MessageCollection mailbox;
    std::vector<const host::actions::ActionSpec*> actions;
    host::actions::Resource root;
    host::actions::Resource message;

    Tree() {
        mail::StoredConfig config;
        config.email = "me@example.com";
        accounts.push_back(mail::new_account_record("account-1", config));
        mail::MailMessage m;
        m.message_id = "fuzz@example.com";
        m.id = mail::stable_message_id(m.message_id);
        m.labels = {"one"};
        mailbox.insert(m);
        mail::MailboxSnapshot snapshot{accounts,           0,    mailbox, mail::FolderRole::Inbox,
                                       {{"f1", "Folder"}}, true, true,    std::nullopt};
        snapshot.move_targets = {{"me@example.com", "Projects/2026", "Projects / 2026"}};
        root = mail::build_resource_tree(snapshot);
        message = mail::build_message_resource(m, snapshot.move_targets, "me@example.com");
        // Runs after both resources are assigned, since assigning one later would leave dangling
        // pointers. Only the actions directly on these two are taken, not those of any resource
        // nested below them.
        for (const auto* resource : {&root, &message})
            for (const auto& action : resource->actions)
                actions.push_back(&action);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first call and shared by later ones, as nothing in it depends on the input.
    static const Tree tree;
    if (size == 0) return 0;
    // The modulo keeps any byte in range: with 5 actions, byte 7 picks index 2.
    const auto& action = *tree.actions[data[0] % tree.actions.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    auto args = host::actions::parse_payload(text, 16);
    // Text that fails to parse or validate is a normal outcome; only accepted arguments are held
    // to the checks below.
    if (args && host::actions::validate_arguments(action, args.value())) {
        const auto built = action.build(args.value());
        if (!built.action) std::abort();
        const auto& encoded = *built.action;
        if (encoded.kind == mail::kMailActionKind) {
            auto decoded = mail::decode_mail_action(encoded.kind, encoded.payload);
            if (!std::holds_alternative<mail::MailAction>(decoded)) std::abort();
        } else {
            // Any kind but kMailActionKind must decode as an operation.
            auto decoded = mail::decode_mail_operation(encoded.kind, encoded.payload);
            if (!std::holds_alternative<mail::MailOperation>(decoded)) std::abort();
        }
    }

    const QString target = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // An index of 999999999 passes, 1000000000 aborts; the parsers below are run only for crashes.
    if (auto index = mail::parse_index(target); index && *index > 999999999u) std::abort();
    (void)mail::parse_context_target(target);
    (void)mail::parse_reader_target(target);
    (void)mail::parse_folder_target(target);
    return 0;
}
