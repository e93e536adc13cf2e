/*
 * Parses JSON text and reads typed values out of it, giving either the value or an error worded
 * for the user. The as_ functions each check one value's type and convert nothing across types, so
 * "5" is not a number. Fields sits on top: open checks the container, find locates a value by
 * name, get turns absence into an error, and the typed readers pass what get returns to the
 * matching as_ function. A Fields only points at the JSON it was opened on, so that value must
 * outlive it.
 */
#include "store/json_read.h"

#include <string>

#include "host/core/actions/action.h"

namespace mail::json {

host::Result<Json> parse_strict(std::string_view text) {
    return host::actions::parse_payload(text, kMaxDepth);
}

std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString unexpected(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return QString("boolean `%1`").arg(value.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer:
            return QString("integer `%1`").arg(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return QString("integer `%1`").arg(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return QString("floating point `%1`").arg(value.get<double>());
        case Json::value_t::string: {
            QString text = QString::fromStdString(value.get<std::string>());
            // Keeps the message short: a string of 65 or more UTF-16 units shows its first 64 and
            // an ellipsis.
            if (text.size() > 64) text = text.left(64) + "…";
            return QString("string \"%1\"").arg(text);
        }
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

host::Error invalid_type(const Json& value, const QString& expected) {
    // Both parts go in through one arg call, so a "%2" inside the quoted input is not taken for a
    // placeholder.
    return host::Error{QString("invalid type: %1, expected %2").arg(unexpected(value), expected)};
}

host::Result<QString> as_text(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return QString::fromStdString(value.get<std::string>());
}

host::Result<bool> as_bool(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

host::Result<std::uint64_t> as_unsigned(const Json& value) {
    // This test must come first, because is_number_integer is also true for unsigned numbers. A -5
    // falls through to the "invalid value" error, and 5.0 to the type error.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return host::Error{
            QString("invalid value: integer `%1`, expected u64").arg(value.get<std::int64_t>())};
    return invalid_type(value, "u64");
}

host::Result<QStringList> as_texts(const Json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    QStringList out;
    out.reserve(qsizetype(value.size()));
    for (const auto& item : value) {
        auto text = as_text(item);
        if (!text) return host::Error{text.error()};
        out.push_back(text.value());
    }
    return out;
}

host::Result<std::optional<QString>> as_optional_text(const Json& value) {
    if (value.is_null()) return std::optional<QString>();
    auto text = as_text(value);
    if (!text) return host::Error{text.error()};
    return std::optional<QString>(text.value());
}

host::Result<Fields> Fields::open(const Json& value, const QString& expectation,
                                  std::vector<const char*> names, std::size_t required) {
    if (!value.is_object() && !value.is_array()) return invalid_type(value, expectation);
    // Only arrays are measured here; an object's missing keys show up later in get. With ten names
    // and four required, three values give "invalid length 3, expected ... with 10 elements", and
    // eleven are refused as too many.
    if (value.is_array()) {
        if (value.size() < required)
            return host::Error{QString("invalid length %1, expected %2 with %3 element%4")
                                   .arg(value.size())
                                   .arg(expectation)
                                   .arg(names.size())
                                   .arg(names.size() == 1 ? "" : "s")};
        if (value.size() > names.size())
            return host::Error{
                QString("invalid length %1, expected fewer elements in array").arg(value.size())};
    }
    Fields fields;
    // Borrowed, not copied: opening a temporary would leave this pointer dangling.
    fields.value_ = &value;
    fields.names_ = std::move(names);
    return fields;
}

const Json* Fields::find(const char* name) const {
    if (value_->is_object()) {
        auto it = value_->find(name);
        return it == value_->end() ? nullptr : &*it;
    }
    // An array has no keys, so the name's index in names_ picks the element. A position past the
    // end of a short array counts as missing, as an absent key does.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (std::string_view(names_[i]) == name)
            return i < value_->size() ? &(*value_)[i] : nullptr;
    return nullptr;
}

host::Result<const Json*> Fields::get(const char* name) const {
    // A field holding null is found, so it leads to a type error in the readers below, not to
    // "missing field".
    if (const Json* found = find(name)) return found;
    return host::Error{QString("missing field `%1`").arg(name)};
}

host::Result<QString> Fields::text(const char* name) const {
    auto value = get(name);
    if (!value) return host::Error{value.error()};
    return as_text(*value.value());
}

host::Result<bool> Fields::boolean(const char* name) const {
    auto value = get(name);
    if (!value) return host::Error{value.error()};
    return as_bool(*value.value());
}

host::Result<std::uint64_t> Fields::unsigned_integer(const char* name) const {
    auto value = get(name);
    if (!value) return host::Error{value.error()};
    return as_unsigned(*value.value());
}

host::Result<QStringList> Fields::texts(const char* name) const {
    auto value = get(name);
    if (!value) return host::Error{value.error()};
    return as_texts(*value.value());
}

}  // namespace mail::json
