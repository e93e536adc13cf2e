#pragma once

// Strict reading of JSON from outside: a key given twice, nesting deeper than
// 128 levels, invalid UTF-8 and syntax errors are refused with the reader's
// text; typed field access reports wrong types and missing fields in words a
// user can act on ("missing field `read`", "invalid type: integer `5`,
// expected a string").

#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "host/core/result.h"

namespace mail::json {

using Json = nlohmann::ordered_json;

inline constexpr int kMaxDepth = 128;

host::Result<Json> parse_strict(std::string_view text);

// "integer `5`", "string \"x\"", "map", "sequence", "null", ...
QString unexpected(const Json& value);
host::Error invalid_type(const Json& value, const QString& expected);

host::Result<QString> as_text(const Json& value);
host::Result<bool> as_bool(const Json& value);
host::Result<std::uint64_t> as_unsigned(const Json& value);
host::Result<QStringList> as_texts(const Json& value);
// A string or null.
host::Result<std::optional<QString>> as_optional_text(const Json& value);

// The fields of a struct given as an object (keys in any order, unknown keys
// ignored) or as an array of its values in declaration order.
class Fields {
  public:
    // expectation names the struct for length errors ("struct variant
    // MailAction::SetRead"); an array needs at least `required` values and at
    // most names.size().
    static host::Result<Fields> open(const Json& value, const QString& expectation,
                                     std::vector<const char*> names, std::size_t required);
    static host::Result<Fields> open(const Json& value, const QString& expectation,
                                     std::vector<const char*> names) {
        const std::size_t all = names.size();
        return open(value, expectation, std::move(names), all);
    }

    // The field's value, or none when it is missing.
    const Json* find(const char* name) const;
    // The field's value, or the "missing field" error.
    host::Result<const Json*> get(const char* name) const;

    host::Result<QString> text(const char* name) const;
    host::Result<bool> boolean(const char* name) const;
    host::Result<std::uint64_t> unsigned_integer(const char* name) const;
    host::Result<QStringList> texts(const char* name) const;

  private:
    const Json* value_ = nullptr;
    std::vector<const char*> names_;
};

// The compact text of a value; never fails (invalid UTF-8 is replaced).
std::string compact(const Json& value);

}  // namespace mail::json
