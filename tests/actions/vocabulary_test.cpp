/*
 * Fixes the JSON form of mail actions and operations, the exact error texts of their decoders, and
 * the way from encoded text through the action host into the document. Decoding has three
 * outcomes: a value, an error with its text, or NotThisKind when the payload belongs to another
 * reader. Expected texts are compared literally, so changing the wording, the field order or the
 * spacing of the encoded form breaks these tests.
 */
#include "actions/vocabulary.h"

#include <gtest/gtest.h>

#include "store/doc.h"

using namespace mail;

namespace {

// On a decoding error the text is reported first; std::get then throws, which ends the test,
// because there is no action to return.
MailAction action_of(const std::string& payload) {
    auto decoded = decode_mail_action("mail.action", payload);
    if (auto* error = std::get_if<host::Error>(&decoded))
        ADD_FAILURE() << payload << ": " << error->text.toStdString();
    return std::get<MailAction>(decoded);
}

// The reverse of action_of: success is the failure here. The empty text returned in that case also
// fails the caller's comparison.
QString action_error(const std::string& payload) {
    auto decoded = decode_mail_action("mail.action", payload);
    auto* error = std::get_if<host::Error>(&decoded);
    if (!error) {
        ADD_FAILURE() << payload << " decoded";
        return {};
    }
    return error->text;
}

// The same as action_error, but for the operation kind and its decoder.
QString operation_error(const std::string& payload) {
    auto decoded = decode_mail_operation("mail.operation", payload);
    auto* error = std::get_if<host::Error>(&decoded);
    if (!error) {
        ADD_FAILURE() << payload << " decoded";
        return {};
    }
    return error->text;
}

}  // namespace

TEST(MailActionJson, UnitAndStructVariants) {
    EXPECT_EQ(action_of(R"("DiscardDraft")"), MailAction(action::DiscardDraft{}));
    // A variant without fields may be a bare string or a single key with null; both decode to the
    // same value.
    EXPECT_EQ(action_of(R"({"DiscardDraft":null})"), MailAction(action::DiscardDraft{}));
    // The empty id list is accepted; only the missing field is an error.
    EXPECT_EQ(action_error(R"({"SetRead":{"ids":[]}})"), "missing field `read`");
    const MailAction move = action_of(R"({"Move":{"folder":"trash","ids":["a","b"]}})");
    EXPECT_EQ(move, MailAction(action::Move{{"a", "b"}, "trash"}));
    // Input fields may come in any order, but the output has a fixed one, ids before folder.
    EXPECT_EQ(encode_mail_action(move).payload, R"({"Move":{"ids":["a","b"],"folder":"trash"}})");
    EXPECT_EQ(encode_mail_action(move).kind, "mail.action");
    // Fields may also be given as an array, matched by position: ids first, then read.
    EXPECT_EQ(action_of(R"({"SetRead":[["m1"],true]})"), MailAction(action::SetRead{{"m1"}, true}));
    // Unknown fields are skipped together with everything nested in them.
    EXPECT_EQ(action_of(R"({"SetRead":{"read":false,"ids":["x"],"unknown":[1,{"a":2}]}})"),
              MailAction(action::SetRead{{"x"}, false}));
}

TEST(MailActionJson, RefusesWithTheReadersText) {
    // An array must have exactly as many elements as the variant has fields. Too few and too many
    // give different texts, each naming the length found.
    EXPECT_EQ(action_error(R"({"SetRead":[["m1"]]})"),
              "invalid length 1, expected struct variant MailAction::SetRead with 2 elements");
    EXPECT_EQ(action_error(R"({"SetRead":[["m1"],true,3]})"),
              "invalid length 3, expected fewer elements in array");
    // A repeated field is an error, so neither of the two lists silently wins.
    EXPECT_EQ(action_error(R"({"SetRead":{"ids":["a"],"read":true,"ids":["b"]}})"),
              "duplicate field `ids`");
    EXPECT_TRUE(action_error(R"({"Archive":{}})")
                    .startsWith("unknown variant `Archive`, expected one of `SetRead`"));
    EXPECT_EQ(action_error(R"({"SetRead":{"ids":"a","read":true}})"),
              "invalid type: string \"a\", expected a sequence");
    EXPECT_EQ(action_error(R"({"SetRead":{"ids":[5],"read":true}})"),
              "invalid type: integer `5`, expected a string");
    EXPECT_EQ(action_error(R"({"SetRead":{"ids":[],"read":"yes"}})"),
              "invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(action_error(R"("SetRead")"),
              "invalid type: unit variant, expected struct variant MailAction::SetRead");
    // Null is accepted for this variant, but an empty object is not the same thing.
    EXPECT_EQ(action_error(R"({"DiscardDraft":{}})"), "invalid type: map, expected unit variant");
    EXPECT_EQ(action_error("42"), "invalid type: integer `42`, expected enum MailAction");
    // The outer object names the variant with its one key, so two keys would be ambiguous.
    EXPECT_TRUE(action_error(R"({"SetRead":{},"Move":{}})").contains("single key"));
    EXPECT_TRUE(action_error("{").contains("parse error")) << action_error("{").toStdString();
    EXPECT_TRUE(action_error("").contains("parse error"));
    // The byte 0xff cannot occur in UTF-8, so the text fails in the parser, before any variant
    // name is looked up.
    EXPECT_TRUE(action_error("\"Discard\xff\"").contains("parse error"));
    // Nesting of 5000 levels must end in an ordinary error and not exhaust the stack.
    EXPECT_EQ(action_error(std::string(5000, '[') + std::string(5000, ']')),
              "recursion limit exceeded");
    // Body and attachments are missing as well; the error names the first gap in field order.
    EXPECT_EQ(action_error(R"({"SaveDraft":{"to":"","cc":"","bcc":""}})"),
              "missing field `subject`");
    // SaveDraft wraps one draft value, so its text says newtype variant where SetRead says struct
    // variant.
    EXPECT_EQ(action_error(R"("SaveDraft")"),
              "invalid type: unit variant, expected newtype variant MailAction::SaveDraft");
    // A huge string is just a string.
    const std::string huge(4 << 20, 'x');
    // About four million characters are tried both as a variant name and as a field value. Only
    // the unknown name is refused, and not for its length.
    EXPECT_TRUE(action_error(R"({")" + huge + R"(":1})").startsWith("unknown variant `xxx"));
    EXPECT_EQ(action_of(R"({"DeleteFolder":{"id":")" + huge + R"("}})"),
              MailAction(action::DeleteFolder{QString::fromStdString(huge)}));
}

TEST(MailActionJson, EveryVariantRoundTrips) {
    // One optional text is set and the other is left unset, so the round trip covers both states.
    DraftData draft;
    draft.to = "a@x";
    draft.subject = "Hi";
    draft.html_body = "<p>Hi</p>";
    draft.attachments = {{QString(kContentIdPrefix) + QString(64, 'a'), "f.txt", "text/plain", 9}};
    // The list is kept by hand: a new variant is covered only once it is added here.
    const MailAction actions[] = {
        action::SetRead{{"a", "b"}, true},
        action::SetStarred{{"a"}, false},
        action::Move{{"a"}, "archive"},
        action::Purge{{"a"}},
        action::AddLabel{{"a"}, "L"},
        action::RemoveLabel{{"a"}, "L"},
        action::CreateFolder{"id", "Name"},
        action::RenameFolder{"id", "New"},
        action::DeleteFolder{"id"},
        action::SaveDraft{draft},
        action::DiscardDraft{},
    };
    for (const auto& action : actions) {
        const auto encoded = encode_mail_action(action);
        auto decoded = decode_mail_action(encoded.kind, encoded.payload);
        ASSERT_TRUE(std::holds_alternative<MailAction>(decoded)) << encoded.payload;
        EXPECT_EQ(std::get<MailAction>(decoded), action) << encoded.payload;
    }
    // Unset optional texts are written as null and an empty list as [], so the encoded draft
    // always has all eight fields.
    EXPECT_EQ(
        encode_mail_action(action::SaveDraft{DraftData{}}).payload,
        R"({"SaveDraft":{"to":"","cc":"","bcc":"","subject":"","body":"","html_body":null,"calendar_ics":null,"attachments":[]}})");
    EXPECT_EQ(encode_mail_action(action::DiscardDraft{}).payload, R"("DiscardDraft")");
}

TEST(MailOperationJson, FormsAndKinds) {
    const MailOperation operations[] = {
        operation::ComposeNew{},
        operation::RefreshCurrentFolder{},
        operation::RevealFolder{"inbox"},
        operation::RevealAccount{"account-1"},
        operation::RevealMessage{"m"},
        operation::InspectMessage{"m"},
        operation::Reply{"m"},
        operation::ReplyAll{"m"},
        operation::Forward{"m"},
        operation::RevealDraft{},
        operation::SaveAttachment{"m1", 2},
        operation::PrepareCalendarInvitation{"to@x", "S", "B", "ICS"},
    };
    // Each operation goes through the text form and back and must come out equal, under the one
    // kind "mail.operation".
    for (const auto& op : operations) {
        const auto encoded = encode_mail_operation(op);
        EXPECT_EQ(encoded.kind, "mail.operation");
        auto decoded = decode_mail_operation(encoded.kind, encoded.payload);
        ASSERT_TRUE(std::holds_alternative<MailOperation>(decoded)) << encoded.payload;
        EXPECT_EQ(std::get<MailOperation>(decoded), op);
    }
    // Index 0 is written out like any other value.
    EXPECT_EQ(encode_mail_operation(operation::SaveAttachment{"m1", 0}).payload,
              R"({"SaveAttachment":{"message_id":"m1","index":0}})");
    EXPECT_EQ(encode_mail_operation(operation::RefreshCurrentFolder{}).payload,
              R"("RefreshCurrentFolder")");
    auto array_form = decode_mail_operation("mail.operation", R"({"SaveAttachment":["m1",2]})");
    ASSERT_TRUE(std::holds_alternative<MailOperation>(array_form));
    EXPECT_EQ(std::get<MailOperation>(array_form),
              MailOperation(operation::SaveAttachment{"m1", 2}));

    // The other kind is not an error, just not ours.
    EXPECT_TRUE(std::holds_alternative<NotThisKind>(
        decode_mail_operation("mail.action", R"("DiscardDraft")")));
    EXPECT_TRUE(std::holds_alternative<NotThisKind>(
        decode_mail_action("mail.operation", R"("ComposeNew")")));
    // The kind must match exactly and is checked before the payload is read: the broken "{" would
    // otherwise give a parse error.
    EXPECT_TRUE(std::holds_alternative<NotThisKind>(decode_mail_action("mail.actions", "{")));

    // The integer -1 has the right type but is out of range, so it is an invalid value; 1.5 has
    // the wrong type altogether.
    EXPECT_EQ(operation_error(R"({"SaveAttachment":{"message_id":"m","index":-1}})"),
              "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(operation_error(R"({"SaveAttachment":{"message_id":"m","index":1.5}})"),
              "invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(operation_error(R"({"Reply":{}})"), "missing field `id`");
    EXPECT_TRUE(operation_error(R"("Archive")").startsWith("unknown variant `Archive`"));
}

TEST(MailActionDispatch, ThroughTheExecutorToTheDocument) {
    host::crdt::Document doc;
    host::actions::ActionRegistry registry;
    // The handler has to be registered for the host to have something that accepts "mail.action".
    register_mail_action_handler(registry);
    host::actions::ActionHost host(registry, doc);

    MailMessage m;
    m.message_id = "<d@x>";
    m.id = stable_message_id(m.message_id);
    const QString key = message_key(m.id);
    // The message must be in the document first, so that the actions below have something to
    // change.
    ASSERT_TRUE(record_server_state(doc, m));
    EXPECT_TRUE(dispatch_mail_action(host, action::SetStarred{{key}, true}));
    EXPECT_EQ(starred_of(doc, key), true);
    // The purge is refused while the message has not yet been moved to the trash, and the refusal
    // reaches the caller as a text.
    auto refused = dispatch_mail_action(host, action::Purge{{key}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kPurgeRefused);

    // Encoded text goes through the same handler.
    const host::actions::DispatchContext context{"app", "Mail"};
    EXPECT_TRUE(host.execute(context, encode_mail_action(action::Move{{key}, "trash"})));
    EXPECT_EQ(folder_of(doc, key), FolderRole::Trash);
    // The decoder's own text comes back through the host unchanged.
    auto bad = host.execute(context, {"mail.action", R"({"Move":{"ids":[],"ids":[]}})"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "duplicate field `ids`");
    // A kind with no handler is an error here, and its text names the kind.
    auto unknown = host.execute(context, {"mail.other", "{}"});
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().contains("mail.other"));

    // Cleaning applies to what arrives from outside.
    EXPECT_TRUE(
        host.execute(context, {"mail.action", R"({"AddLabel":{"ids":[")" + key.toStdString() +
                                                  R"("],"label":"  Tab\tand\u0001 bell  "}})"}));
    // The outer spaces, the tab and the control character are removed, while the space between the
    // words stays. Unlike a draft's body, a label does not keep tabs.
    EXPECT_EQ(labels_of(doc, key), QStringList{"Taband bell"});
}
