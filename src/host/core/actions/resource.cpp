/*
 * Searches the resource tree, checks the arguments of an invocation and renders the tree as JSON.
 * A caller finds a resource, then an action in it, and validates the arguments against that
 * action's parameters; building the encoded action is a separate step that is not run here.
 * Validation walks value and schema together and stops at the first mismatch, with a sentence that
 * names the argument. The JSON forms keep the order in which their keys are inserted.
 */
#include "host/core/actions/resource.h"

namespace host::actions {

namespace {

// Characters (Unicode scalar values) of valid UTF-8: every byte that does not
// continue a sequence starts one.
std::size_t characters(const std::string& text) {
    // For "é", stored as C3 A9, the first byte counts and A9 matches the 10xxxxxx pattern of a
    // continuation, so the result is 1, not 2.
    std::size_t count = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++count;
    return count;
}

// An integer also passes as "number", but 3.0 is stored as floating point and fails "integer". A
// type word not listed here accepts everything.
bool has_type(const Json& value, const std::string& type) {
    if (type == "string") return value.is_string();
    if (type == "array") return value.is_array();
    if (type == "boolean") return value.is_boolean();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "object") return value.is_object();
    return true;  // no type named: anything
}

// A bound that is absent or not a number comes back empty, which the callers take as no limit.
std::optional<double> bound(const Json& schema, const char* key) {
    auto it = schema.find(key);
    if (it == schema.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

QString where(const std::string& path) {
    return QString::fromStdString(path);
}

// Applies the bounds that fit the kind of the value, not the type the schema names: without a
// "type", a number passes a schema that has only "maxLength". Limits are inclusive. The schema
// must be a JSON object, because value() throws on anything else.
host::Status check(const Json& value, const Json& schema, const std::string& path) {
    const std::string type = schema.value("type", std::string());
    if (!type.empty() && !has_type(value, type))
        return host::Error{QString("argument `%1` must be of type %2")
                               .arg(where(path), QString::fromStdString(type))};
    if (value.is_string()) {
        const std::size_t length = characters(value.get_ref<const std::string&>());
        if (auto min = bound(schema, "minLength"); min && double(length) < *min)
            return host::Error{QString("argument `%1` must have at least %2 characters")
                                   .arg(where(path))
                                   .arg(*min)};
        if (auto max = bound(schema, "maxLength"); max && double(length) > *max)
            return host::Error{QString("argument `%1` must have at most %2 characters")
                                   .arg(where(path))
                                   .arg(*max)};
    }
    if (value.is_array()) {
        const double count = double(value.size());
        if (auto min = bound(schema, "minItems"); min && count < *min)
            return host::Error{
                QString("argument `%1` must have at least %2 items").arg(where(path)).arg(*min)};
        if (auto max = bound(schema, "maxItems"); max && count > *max)
            return host::Error{
                QString("argument `%1` must have at most %2 items").arg(where(path)).arg(*max)};
        // Each item is checked against the one "items" schema with its index added to the path, so
        // the second entry of `to` is reported as `to[1]` and a list inside it as `to[1][0]`.
        if (auto items = schema.find("items"); items != schema.end() && items->is_object()) {
            std::size_t index = 0;
            for (const Json& item : value) {
                auto checked = check(item, *items, path + "[" + std::to_string(index++) + "]");
                if (!checked) return checked;
            }
        }
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        if (auto min = bound(schema, "minimum"); min && number < *min)
            return host::Error{
                QString("argument `%1` must be at least %2").arg(where(path)).arg(*min)};
        if (auto max = bound(schema, "maximum"); max && number > *max)
            return host::Error{
                QString("argument `%1` must be at most %2").arg(where(path)).arg(*max)};
    }
    return host::ok_status();
}

}  // namespace

// The result points into the tree under root and is valid only while that tree stays alive and
// unchanged. If an id occurs twice, the first one met wins.
const Resource* find_resource(const Resource& root, std::string_view id) {
    if (root.id == id) return &root;
    for (const Resource& child : root.children)
        if (const Resource* found = find_resource(child, id)) return found;
    return nullptr;
}

const ActionSpec* find_action(const Resource& resource, std::string_view id) {
    for (const ActionSpec& action : resource.actions)
        if (action.id == id) return &action;
    return nullptr;
}

host::Status validate_arguments(const ActionSpec& action, const ActionArgs& args) {
    // Null stands for an invocation without arguments and passes, even if the action has
    // parameters.
    if (args.is_null()) return host::ok_status();
    if (!args.is_object()) return host::Error{"arguments must be a JSON object of named values"};
    for (const auto& [name, value] : args.items()) {
        const ActionParam* param = nullptr;
        for (const ActionParam& candidate : action.params)
            if (candidate.name == name) param = &candidate;
        if (!param) {
            QString shown = QString::fromStdString(name);
            // The name comes from the caller and may be of any length, so the message shows at
            // most 64 UTF-16 units and an ellipsis.
            if (shown.size() > 64) shown = shown.left(64) + "…";
            return host::Error{QString("action `%1` takes no argument `%2`")
                                   .arg(QString::fromStdString(action.id), shown)};
        }
        // The argument's name is the start of the path that check extends for nested items.
        auto checked = check(value, param->schema, name);
        if (!checked) return checked;
    }
    return host::ok_status();
}

Json action_to_json(const ActionSpec& action) {
    // Indexed by the numeric value of ActionMark, from Change = 0 to TextInput = 3. A new or
    // renumbered mark needs its word at the same position.
    static const char* const marks[] = {"change", "view", "effect", "text-input"};
    Json params = Json::array();
    for (const ActionParam& param : action.params)
        params.push_back(Json{{"name", param.name},
                              {"description", param.description.toStdString()},
                              {"schema", param.schema}});
    Json out{{"id", action.id},
             {"label", action.label.toStdString()},
             {"mark", marks[std::size_t(action.mark)]},
             {"params", std::move(params)}};
    // Empty optional parts are left out instead of written as empty values; "destructive" and
    // "available" are present in each action.
    if (!action.input_hint.isEmpty()) out["input_hint"] = action.input_hint.toStdString();
    out["destructive"] = action.destructive;
    if (!action.contract_tags.empty()) out["contract_tags"] = action.contract_tags;
    out["available"] = action.availability.available;
    // The reason keys exist only for an unavailable action, so a reader must look at "available"
    // first.
    if (!action.availability.available) {
        out["reason_code"] = action.availability.reason_code;
        out["reason"] = action.availability.message.toStdString();
    }
    return out;
}

// With children, the whole subtree is written under "children". Without, only the direct
// children's ids appear, under the different key "child_ids", so the two forms cannot be confused.
Json resource_to_json(const Resource& resource, bool with_children) {
    Json actions = Json::array();
    for (const ActionSpec& action : resource.actions)
        actions.push_back(action_to_json(action));
    Json out{{"id", resource.id},
             {"kind", resource.kind},
             {"label", resource.label.toStdString()},
             {"actions", std::move(actions)}};
    if (with_children) {
        Json children = Json::array();
        for (const Resource& child : resource.children)
            children.push_back(resource_to_json(child, true));
        out["children"] = std::move(children);
    } else {
        Json children = Json::array();
        for (const Resource& child : resource.children)
            children.push_back(child.id);
        out["child_ids"] = std::move(children);
    }
    return out;
}

}  // namespace host::actions
