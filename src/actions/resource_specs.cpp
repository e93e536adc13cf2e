/*
 * Builds action specs in layers: base() sets id, label and mark, and the kinds on top add a build
 * callback that encodes an operation or a mail action. The callbacks hold their own copies of what
 * they encode, so a spec does not depend on the caller's variables. The argument readers answer
 * wrong types with empty values instead of failing.
 */
#include "actions/resource_specs.h"

#include "actions/resources.h"

namespace mail::spec {

using host::actions::ActionArgs;
using host::actions::ActionMark;
using host::actions::ActionParam;
using host::actions::ActionSpec;
using host::actions::BuiltAction;
using host::actions::Json;

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString subject_or_placeholder(const QString& subject) {
    return subject.isEmpty() ? QString("(no subject)") : subject;
}

// ---- arguments -------------------------------------------------------------

QStringList ids_argument(const ActionArgs& args) {
    // Items that are not strings are skipped, so ["a", 5, "b"] yields a and b, and the list may be
    // shorter than the array.
    QStringList ids;
    if (!args.is_object()) return ids;
    auto it = args.find("ids");
    if (it == args.end() || !it->is_array()) return ids;
    for (const Json& item : *it)
        if (item.is_string()) ids << QString::fromStdString(item.get<std::string>());
    return ids;
}

QString text_argument(const ActionArgs& args, const char* name) {
    if (!args.is_object()) return {};
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

ActionParam ids_param(const char* description) {
    Json items{{"type", "string"}, {"minLength", 1}, {"maxLength", kMaxActionIdLength}};
    return {"ids", description,
            Json{{"type", "array"},
                 {"minItems", 1},
                 {"maxItems", kMaxActionIds},
                 {"items", std::move(items)}}};
}

ActionParam text_param(const char* name, const char* description) {
    return {name, description, Json{{"type", "string"}}};
}

// ---- action kinds ----------------------------------------------------------

ActionSpec base(const char* id, QString label, ActionMark mark) {
    ActionSpec spec;
    spec.id = id;
    spec.label = std::move(label);
    spec.mark = mark;
    return spec;
}

ActionSpec view_operation(const char* id, QString label, MailOperation operation) {
    ActionSpec spec = base(id, std::move(label), ActionMark::View);
    spec.build = [operation](const ActionArgs&) {
        return BuiltAction::ok(encode_mail_operation(operation));
    };
    return spec;
}

ActionSpec effect_operation(const char* id, QString label, MailOperation operation) {
    // Only the mark differs from a view, so both kinds encode their operation the same way.
    ActionSpec spec = view_operation(id, std::move(label), std::move(operation));
    spec.mark = ActionMark::Effect;
    return spec;
}

ActionSpec fixed_change(const char* id, QString label, MailAction action) {
    ActionSpec spec = base(id, std::move(label), ActionMark::Change);
    // Arguments are ignored: the change was settled when the spec was made, so running it later
    // acts on the values captured then.
    spec.build = [action](const ActionArgs&) {
        return BuiltAction::ok(encode_mail_action(action));
    };
    return spec;
}

}  // namespace mail::spec
