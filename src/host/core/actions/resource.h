#pragma once

// The host's description of what can be acted on: a tree of resources, each
// with a stable identifier, a kind, a label and the actions it offers. Menus,
// assistive technology and outside callers discover actions here and invoke
// them by resource and action id; the action's builder turns the arguments
// into an encoded action for the executor.

#include <QString>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/actions/action.h"
#include "host/core/result.h"

namespace host::actions {

using Json = nlohmann::ordered_json;

// The named arguments of one invocation: a JSON object.
using ActionArgs = Json;

// How the host treats an action: a change to the application's data, an
// operation that changes what is shown, one that acts outside the view, or a
// text prompt whose one argument is "value".
enum class ActionMark : std::uint8_t { Change = 0, View = 1, Effect = 2, TextInput = 3 };

// One parameter and the JSON-Schema bounds of its value.
struct ActionParam {
    std::string name;
    QString description;
    Json schema;  // {"type": ..., "maxLength": ...}
};

// Unavailable actions stay listed so callers can say why they cannot run.
struct Availability {
    bool available = true;
    std::string reason_code;
    QString message;

    static Availability unavailable(std::string code, QString message) {
        return {false, std::move(code), std::move(message)};
    }
};

// A refusal from a builder: a stable code and a sentence.
struct ActionError {
    std::string code;
    QString message;
};

// The builder's result: the encoded action or the refusal.
struct BuiltAction {
    std::optional<EncodedAction> action;
    ActionError error;
    static BuiltAction ok(EncodedAction action) { return {std::move(action), {}}; }
    static BuiltAction refused(std::string code, QString message) {
        return {std::nullopt, {std::move(code), std::move(message)}};
    }
};

using ActionBuilder = std::function<BuiltAction(const ActionArgs& args)>;

struct ActionSpec {
    std::string id;
    QString label;
    ActionMark mark = ActionMark::Change;
    std::vector<ActionParam> params;
    QString input_hint;
    bool destructive = false;
    std::vector<std::string> contract_tags;
    Availability availability;
    ActionBuilder build;
};

struct Resource {
    std::string id;
    std::string kind;
    QString label;
    std::vector<ActionSpec> actions;
    std::vector<Resource> children;
};

// Depth first, a parent before its children, children in order.
const Resource* find_resource(const Resource& root, std::string_view id);
const ActionSpec* find_action(const Resource& resource, std::string_view id);

// Checks named arguments against the action's parameters: an object with no
// unknown names, each value of its schema's type and inside its bounds
// ("minItems", "maxItems", "minLength", "maxLength" in characters, "items",
// "minimum", "maximum"). Missing arguments are the builder's to default.
host::Status validate_arguments(const ActionSpec& action, const ActionArgs& args);

// The JSON form outside callers read: identifiers, labels, parameters with
// their schemas, flags and availability; children only when asked.
Json action_to_json(const ActionSpec& action);
Json resource_to_json(const Resource& resource, bool with_children);

}  // namespace host::actions
