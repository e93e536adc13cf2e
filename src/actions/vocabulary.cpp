/*
 * Converts mail actions and operations to externally tagged JSON and back, and connects the
 * actions to the host's registry and executor. Writing visits the variant and builds a tagged
 * object or a bare string; reading splits the tag from its content, picks a branch by name and
 * pulls the fields out through two macros that return at the first error. The encode and decode
 * functions add a kind string and work on JSON text, while the handler and the dispatcher pass the
 * JSON value itself. Variant names and field keys are spelled out separately in writer and reader,
 * so both must change together.
 */
#include "actions/vocabulary.h"

#include <QStringList>

#include "host/core/log.h"
#include "host/core/paths.h"
#include "store/doc.h"
#include "store/draft_json.h"

namespace mail {

namespace {

using json::Json;

// ---- writing -------------------------------------------------------------------

Json texts(const QStringList& list) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json out = Json::array();
    for (const auto& text : list)
        out.push_back(text.toStdString());
    return out;
}

// {"Name": fields}
Json tagged(const char* name, Json fields) {
    Json out = Json::object();
    out[name] = std::move(fields);
    return out;
}

// Elements of an initializer_list are const, so each value is copied into the object. Keys go in
// as listed, and a repeated key would overwrite the earlier value.
Json fields(std::initializer_list<std::pair<const char*, Json>> list) {
    Json out = Json::object();
    for (const auto& [key, value] : list)
        out[key] = value;
    return out;
}

// QString holds UTF-16; toStdString yields the UTF-8 text that becomes the JSON string.
Json text(const QString& value) {
    return value.toStdString();
}

// ---- reading -------------------------------------------------------------------

QString expected_one_of(std::initializer_list<const char*> names) {
    // Wraps each name in backquotes and joins them with a comma and a space, ready to stand at the
    // end of an error message.
    QStringList quoted;
    for (const char* name : names)
        quoted.push_back(QString("`%1`").arg(name));
    return quoted.join(", ");
}

// The variant name and its content (null for the string form), or an error.
struct Tagged {
    std::string name;
    // Points into the value given to split_tag, so a Tagged must not outlive that value.
    const Json* content = nullptr;  // nullptr: unit form (a plain string)
};

// Accepts two shapes. The string "DiscardDraft" gives that name and no content; {"Purge": {"ids":
// ["a"]}} gives the name Purge and a pointer to the inner object. The name is not compared with
// the vocabulary here; the callers do that and end in unknown_variant.
host::Result<Tagged> split_tag(const Json& value, const char* enum_name) {
    if (value.is_string()) return Tagged{value.get<std::string>(), nullptr};
    if (!value.is_object()) return json::invalid_type(value, QString("enum %1").arg(enum_name));
    // Exactly one key is required: an empty object has no first entry to read below, and with two
    // keys nothing says which one is the tag.
    if (value.size() != 1)
        return host::Error{QString("invalid type: map with %1 keys, expected enum %2 as a map "
                                   "with a single key")
                               .arg(value.size())
                               .arg(enum_name)};
    return Tagged{value.begin().key(), &value.begin().value()};
}

// The name comes from the input and can be any length, so it is cut to 64 UTF-16 units before it
// goes into the message; a name of 100 units shows as the first 64 and an ellipsis.
host::Error unknown_variant(const std::string& name, std::initializer_list<const char*> names) {
    QString shown = QString::fromStdString(name);
    if (shown.size() > 64) shown = shown.left(64) + "…";
    // Both arguments go into one arg call, which fills the places in a single pass, so a "%2"
    // inside the unknown name stays as it is.
    return host::Error{
        QString("unknown variant `%1`, expected one of %2").arg(shown, expected_one_of(names))};
}

// A unit variant: the plain string, or the map form with null.
host::Status expect_unit(const Tagged& tag) {
    // "DiscardDraft" and {"DiscardDraft": null} both pass; {"DiscardDraft": {}} is refused because
    // an empty object is content.
    if (!tag.content || tag.content->is_null()) return host::ok_status();
    return json::invalid_type(*tag.content, "unit variant");
}

// The fields of a struct variant; the plain string form is an error.
host::Result<json::Fields> open_fields(const Tagged& tag, const char* enum_name,
                                       std::vector<const char*> names) {
    // For the tag Purge of MailAction this reads "struct variant MailAction::Purge". The same text
    // serves the error just below and is handed to Fields::open.
    const QString expectation =
        QString("struct variant %1::%2").arg(enum_name, QString::fromStdString(tag.name));
    if (!tag.content)
        return host::Error{QString("invalid type: unit variant, expected %1").arg(expectation)};
    // The order of names matters as well as the names: a struct variant may also arrive as an
    // array of values in order, so callers list the fields in declaration order.
    return json::Fields::open(*tag.content, expectation, std::move(names));
}

// Reads one field into target with the getter, returning early on error.
#define MAIL_READ(target, expr)                        \
    do {                                               \
        auto read_ = (expr);                           \
        if (!read_) return host::Error{read_.error()}; \
        target = std::move(read_.value());             \
    } while (false)

// Declares a reference called name that is bound into the local name_opened, so both last until
// the enclosing block ends. It expands to several statements without a do-while, because the
// reference must stay visible afterwards; use it only inside braces. The field list goes through
// __VA_ARGS__ since the preprocessor would otherwise take the commas in {"ids", flag} as argument
// separators.
#define MAIL_OPEN(name, tag, enum_name, ...)                       \
    auto name##_opened = open_fields(tag, enum_name, __VA_ARGS__); \
    if (!name##_opened) return host::Error{name##_opened.error()}; \
    const json::Fields& name = name##_opened.value()

// Used only for the text of unknown_variant. Adding a name here does not make it readable; that
// takes a branch in mail_action_from_json.
constexpr std::initializer_list<const char*> kActionNames = {
    "SetRead",      "SetStarred",   "Move",         "Purge",     "AddLabel",    "RemoveLabel",
    "CreateFolder", "RenameFolder", "DeleteFolder", "SaveDraft", "DiscardDraft"};

// The same kind of list for operations, in the order of the MailOperation alternatives. It too
// feeds only the error text.
constexpr std::initializer_list<const char*> kOperationNames = {
    "ComposeNew",    "RefreshCurrentFolder", "RevealFolder",   "RevealAccount",
    "RevealMessage", "InspectMessage",       "Reply",          "ReplyAll",
    "Forward",       "RevealDraft",          "SaveAttachment", "PrepareCalendarInvitation",
    "SearchOnServer"};

// The shared decoder for both kinds, with three outcomes: NotThisKind, an error, or the value. T
// is fixed by the caller, and from_json is the matching reader.
template <class T>
Decoded<T> decode_as(std::string_view kind, const char* wanted, std::string_view payload,
                     host::Result<T> (*from_json)(const Json&)) {
    // The kind is compared before the payload is looked at, so a foreign kind gives NotThisKind
    // even when its payload is not valid JSON.
    if (kind != wanted) return NotThisKind{};
    // The parsed value has to stay alive while from_json runs, because the reader keeps a pointer
    // into it.
    auto parsed = json::parse_strict(payload);
    if (!parsed) return host::Error{parsed.error()};
    auto decoded = from_json(parsed.value());
    if (!decoded) return host::Error{decoded.error()};
    return std::move(decoded.value());
}

}  // namespace

// One generic lambda serves all alternatives, and its declared Json return type lets a branch
// return a plain literal. A new alternative needs its own branch above the final else, which
// writes whatever is left as the string DiscardDraft.
Json mail_action_to_json(const MailAction& mail_action) {
    return std::visit(
        [](const auto& a) -> Json {
            using T = std::decay_t<decltype(a)>;
            // The test must be constexpr: members such as a.read exist only in some alternatives,
            // and the branches not taken are then not compiled for the others.
            if constexpr (std::is_same_v<T, action::SetRead>)
                return tagged("SetRead", fields({{"ids", texts(a.ids)}, {"read", a.read}}));
            else if constexpr (std::is_same_v<T, action::SetStarred>)
                return tagged("SetStarred",
                              fields({{"ids", texts(a.ids)}, {"starred", a.starred}}));
            else if constexpr (std::is_same_v<T, action::Move>)
                return tagged("Move", fields({{"ids", texts(a.ids)}, {"folder", text(a.folder)}}));
            else if constexpr (std::is_same_v<T, action::Purge>)
                return tagged("Purge", fields({{"ids", texts(a.ids)}}));
            else if constexpr (std::is_same_v<T, action::AddLabel>)
                return tagged("AddLabel",
                              fields({{"ids", texts(a.ids)}, {"label", text(a.label)}}));
            else if constexpr (std::is_same_v<T, action::RemoveLabel>)
                return tagged("RemoveLabel",
                              fields({{"ids", texts(a.ids)}, {"label", text(a.label)}}));
            else if constexpr (std::is_same_v<T, action::CreateFolder>)
                return tagged("CreateFolder", fields({{"id", text(a.id)}, {"name", text(a.name)}}));
            else if constexpr (std::is_same_v<T, action::RenameFolder>)
                return tagged("RenameFolder", fields({{"id", text(a.id)}, {"name", text(a.name)}}));
            else if constexpr (std::is_same_v<T, action::DeleteFolder>)
                return tagged("DeleteFolder", fields({{"id", text(a.id)}}));
            else if constexpr (std::is_same_v<T, action::SaveDraft>)
                return tagged("SaveDraft", draft_to_json(a.draft));
            else
                return "DiscardDraft";
        },
        mail_action);
}

// Works like mail_action_to_json. Operations without fields become bare strings, the rest a tagged
// object whose keys must match those read in mail_operation_from_json.
Json mail_operation_to_json(const MailOperation& mail_operation) {
    return std::visit(
        [](const auto& o) -> Json {
            using T = std::decay_t<decltype(o)>;
            // The final else of this chain reads to, subject, body and calendar_ics, so an
            // alternative that lacks those members and has no branch of its own fails to compile.
            if constexpr (std::is_same_v<T, operation::ComposeNew>)
                return "ComposeNew";
            else if constexpr (std::is_same_v<T, operation::RefreshCurrentFolder>)
                return "RefreshCurrentFolder";
            else if constexpr (std::is_same_v<T, operation::RevealFolder>)
                return tagged("RevealFolder", fields({{"folder", text(o.folder)}}));
            else if constexpr (std::is_same_v<T, operation::RevealAccount>)
                return tagged("RevealAccount", fields({{"id", text(o.id)}}));
            else if constexpr (std::is_same_v<T, operation::RevealMessage>)
                return tagged("RevealMessage", fields({{"id", text(o.id)}}));
            else if constexpr (std::is_same_v<T, operation::InspectMessage>)
                return tagged("InspectMessage", fields({{"id", text(o.id)}}));
            else if constexpr (std::is_same_v<T, operation::Reply>)
                return tagged("Reply", fields({{"id", text(o.id)}}));
            else if constexpr (std::is_same_v<T, operation::ReplyAll>)
                return tagged("ReplyAll", fields({{"id", text(o.id)}}));
            else if constexpr (std::is_same_v<T, operation::Forward>)
                return tagged("Forward", fields({{"id", text(o.id)}}));
            else if constexpr (std::is_same_v<T, operation::RevealDraft>)
                return "RevealDraft";
            else if constexpr (std::is_same_v<T, operation::SaveAttachment>)
                return tagged("SaveAttachment",
                              fields({{"message_id", text(o.message_id)}, {"index", o.index}}));
            else if constexpr (std::is_same_v<T, operation::SearchOnServer>)
                return tagged("SearchOnServer", fields({{"query", text(o.query)}}));
            else
                return tagged("PrepareCalendarInvitation",
                              fields({{"to", text(o.to)},
                                      {"subject", text(o.subject)},
                                      {"body", text(o.body)},
                                      {"calendar_ics", text(o.calendar_ics)}}));
        },
        mail_operation);
}

// Splits the tag, then compares the name exactly, case included. Actions with the same fields
// share a branch that reads them once and picks the type at the end.
host::Result<MailAction> mail_action_from_json(const Json& value) {
    constexpr const char* kEnum = "MailAction";
    auto split = split_tag(value, kEnum);
    if (!split) return host::Error{split.error()};
    // Both references reach into split, which therefore has to live as long as they are used.
    const Tagged& tag = split.value();
    const std::string& name = tag.name;

    if (name == "SetRead" || name == "SetStarred") {
        // The two variants differ only in the key of their flag. Since just that key is opened and
        // read, SetRead with "starred" but no "read" is an error.
        const char* flag = name == "SetRead" ? "read" : "starred";
        MAIL_OPEN(f, tag, kEnum, {"ids", flag});
        QStringList ids;
        bool on = false;
        // Fields are read one after another and the first failure returns from the function, so a
        // partly filled value does not get out.
        MAIL_READ(ids, f.texts("ids"));
        MAIL_READ(on, f.boolean(flag));
        if (name == "SetRead") return MailAction(action::SetRead{ids, on});
        return MailAction(action::SetStarred{ids, on});
    }
    if (name == "Move") {
        MAIL_OPEN(f, tag, kEnum, {"ids", "folder"});
        action::Move out;
        MAIL_READ(out.ids, f.texts("ids"));
        MAIL_READ(out.folder, f.text("folder"));
        return MailAction(out);
    }
    if (name == "Purge") {
        MAIL_OPEN(f, tag, kEnum, {"ids"});
        action::Purge out;
        MAIL_READ(out.ids, f.texts("ids"));
        return MailAction(out);
    }
    if (name == "AddLabel" || name == "RemoveLabel") {
        MAIL_OPEN(f, tag, kEnum, {"ids", "label"});
        QStringList ids;
        QString label;
        MAIL_READ(ids, f.texts("ids"));
        MAIL_READ(label, f.text("label"));
        if (name == "AddLabel") return MailAction(action::AddLabel{ids, label});
        return MailAction(action::RemoveLabel{ids, label});
    }
    // Creating and renaming carry the same two fields. The id comes first in the list, which is
    // what the array form relies on.
    if (name == "CreateFolder" || name == "RenameFolder") {
        MAIL_OPEN(f, tag, kEnum, {"id", "name"});
        QString id, folder_name;
        MAIL_READ(id, f.text("id"));
        MAIL_READ(folder_name, f.text("name"));
        if (name == "CreateFolder") return MailAction(action::CreateFolder{id, folder_name});
        return MailAction(action::RenameFolder{id, folder_name});
    }
    if (name == "DeleteFolder") {
        MAIL_OPEN(f, tag, kEnum, {"id"});
        action::DeleteFolder out;
        MAIL_READ(out.id, f.text("id"));
        return MailAction(out);
    }
    if (name == "SaveDraft") {
        // The content of SaveDraft is the draft itself and not an object of named fields, so
        // open_fields is not used and the bare string form has to be refused here.
        if (!tag.content)
            return host::Error{
                "invalid type: unit variant, expected newtype variant MailAction::SaveDraft"};
        action::SaveDraft out;
        MAIL_READ(out.draft, draft_from_json(*tag.content));
        return MailAction(out);
    }
    if (name == "DiscardDraft") {
        if (auto unit = expect_unit(tag); !unit) return host::Error{unit.error()};
        return MailAction(action::DiscardDraft{});
    }
    // Reached when no branch matched, for example for "setread", since case counts.
    return unknown_variant(name, kActionNames);
}

host::Result<MailOperation> mail_operation_from_json(const Json& value) {
    constexpr const char* kEnum = "MailOperation";
    auto split = split_tag(value, kEnum);
    if (!split) return host::Error{split.error()};
    const Tagged& tag = split.value();
    const std::string& name = tag.name;

    // For the operations without fields: the finished value is passed in and returned only if the
    // tag has no content or null. The lambda holds tag by reference, so it must not leave this
    // function.
    auto unit = [&](MailOperation op) -> host::Result<MailOperation> {
        if (auto ok = expect_unit(tag); !ok) return host::Error{ok.error()};
        return op;
    };
    if (name == "ComposeNew") return unit(operation::ComposeNew{});
    if (name == "RefreshCurrentFolder") return unit(operation::RefreshCurrentFolder{});
    if (name == "RevealDraft") return unit(operation::RevealDraft{});
    if (name == "RevealFolder") {
        MAIL_OPEN(f, tag, kEnum, {"folder"});
        operation::RevealFolder out;
        MAIL_READ(out.folder, f.text("folder"));
        return MailOperation(out);
    }
    // Six operations carry a single id. The last return stands for Forward without a test of its
    // own, so a name added to this condition needs its own line above it.
    if (name == "RevealAccount" || name == "RevealMessage" || name == "InspectMessage" ||
        name == "Reply" || name == "ReplyAll" || name == "Forward") {
        MAIL_OPEN(f, tag, kEnum, {"id"});
        QString id;
        MAIL_READ(id, f.text("id"));
        if (name == "RevealAccount") return MailOperation(operation::RevealAccount{id});
        if (name == "RevealMessage") return MailOperation(operation::RevealMessage{id});
        if (name == "InspectMessage") return MailOperation(operation::InspectMessage{id});
        if (name == "Reply") return MailOperation(operation::Reply{id});
        if (name == "ReplyAll") return MailOperation(operation::ReplyAll{id});
        return MailOperation(operation::Forward{id});
    }
    if (name == "SaveAttachment") {
        MAIL_OPEN(f, tag, kEnum, {"message_id", "index"});
        operation::SaveAttachment out;
        MAIL_READ(out.message_id, f.text("message_id"));
        // The index is only read here; it is not compared with the attachments of the message.
        MAIL_READ(out.index, f.unsigned_integer("index"));
        return MailOperation(out);
    }
    if (name == "PrepareCalendarInvitation") {
        MAIL_OPEN(f, tag, kEnum, {"to", "subject", "body", "calendar_ics"});
        operation::PrepareCalendarInvitation out;
        MAIL_READ(out.to, f.text("to"));
        MAIL_READ(out.subject, f.text("subject"));
        MAIL_READ(out.body, f.text("body"));
        MAIL_READ(out.calendar_ics, f.text("calendar_ics"));
        return MailOperation(out);
    }
    if (name == "SearchOnServer") {
        MAIL_OPEN(f, tag, kEnum, {"query"});
        operation::SearchOnServer out;
        MAIL_READ(out.query, f.text("query"));
        return MailOperation(out);
    }
    return unknown_variant(name, kOperationNames);
}

#undef MAIL_READ
#undef MAIL_OPEN

// Pairs the kind with the compact JSON text, the form decode_mail_action takes apart again.
host::actions::EncodedAction encode_mail_action(const MailAction& action) {
    return {kMailActionKind, json::compact(mail_action_to_json(action))};
}

host::actions::EncodedAction encode_mail_operation(const MailOperation& operation) {
    return {kMailOperationKind, json::compact(mail_operation_to_json(operation))};
}

Decoded<MailAction> decode_mail_action(std::string_view kind, std::string_view payload) {
    return decode_as<MailAction>(kind, kMailActionKind, payload, &mail_action_from_json);
}

Decoded<MailOperation> decode_mail_operation(std::string_view kind, std::string_view payload) {
    return decode_as<MailOperation>(kind, kMailOperationKind, payload, &mail_operation_from_json);
}

// The registry selects the handler by kind and passes a parsed payload, so neither the kind test
// nor the text parsing of decode_as is needed. Only MailAction gets a handler here, not
// MailOperation.
void register_mail_action_handler(host::actions::ActionRegistry& registry) {
    registry.register_handler(kMailActionKind,
                              [](host::crdt::Document& doc, const host::actions::DispatchContext&,
                                 const Json& payload) -> host::Status {
                                  // The whole payload is decoded before the document is touched,
                                  // so a malformed action leaves it unchanged.
                                  auto action = mail_action_from_json(payload);
                                  if (!action) return host::Error{action.error()};
                                  return apply_mail_action(doc, action.value());
                              });
}

host::Status dispatch_mail_action(host::actions::ActionHost& host, const MailAction& action) {
    const host::actions::DispatchContext context{host::kAppId, kAppName};
    // Passes the JSON value and not its encoded text, which is also what the registered handler
    // receives.
    host::Status status =
        host.dispatch_with_context(context, kMailActionKind, mail_action_to_json(action));
    if (!status)
        host::log::warn("action dispatch failed",
                        {{"kind", kMailActionKind}, {"error", status.error()}});
    return status;
}

}  // namespace mail
