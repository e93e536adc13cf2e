#pragma once

// The pieces every resource's actions are made of: reading their arguments,
// describing their parameters, and the kinds of action a resource offers (a
// view or an effect operation, a fixed change, a change over message ids, a
// prompt for one text). Shared by the tree's files, not offered beyond them.

#include <QString>
#include <QStringList>
#include <string>
#include <utility>

#include "actions/vocabulary.h"
#include "host/core/actions/resource.h"

namespace mail::spec {

std::string utf8(const QString& text);
QString subject_or_placeholder(const QString& subject);

// The string items of `ids`, in order; a missing argument is an empty list.
QStringList ids_argument(const host::actions::ActionArgs& args);
// A named text argument; missing or not a string reads as empty.
QString text_argument(const host::actions::ActionArgs& args, const char* name);
host::actions::ActionParam ids_param(const char* description);
host::actions::ActionParam text_param(const char* name, const char* description);

host::actions::ActionSpec base(const char* id, QString label, host::actions::ActionMark mark);
host::actions::ActionSpec view_operation(const char* id, QString label, MailOperation operation);
host::actions::ActionSpec effect_operation(const char* id, QString label, MailOperation operation);
host::actions::ActionSpec fixed_change(const char* id, QString label, MailAction action);

// A bulk action over `ids`; `make` turns the ids into the action.
template <class Make>
host::actions::ActionSpec ids_change(const char* id, const char* label, const char* description,
                                     Make make) {
    host::actions::ActionSpec spec = base(id, label, host::actions::ActionMark::Change);
    spec.params.push_back(ids_param(description));
    spec.input_hint = "message ids…";
    spec.build = [make](const host::actions::ActionArgs& args) {
        return host::actions::BuiltAction::ok(encode_mail_action(make(ids_argument(args))));
    };
    return spec;
}

// A prompt for one text, trimmed and handed to `make`.
template <class Make>
host::actions::ActionSpec text_input(const char* id, QString label, const char* description,
                                     const char* hint, Make make) {
    host::actions::ActionSpec spec =
        base(id, std::move(label), host::actions::ActionMark::TextInput);
    spec.params.push_back(text_param("value", description));
    spec.input_hint = hint;
    spec.build = [make](const host::actions::ActionArgs& args) {
        return host::actions::BuiltAction::ok(
            encode_mail_action(make(text_argument(args, "value").trimmed())));
    };
    return spec;
}

}  // namespace mail::spec
