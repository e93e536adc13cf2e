#pragma once

// The host's action framework, as far as the mail client needs it today: an
// encoded action (a kind plus a JSON payload), a registry of handlers by kind,
// and the executor that runs an action against the document it changes.
// Resources (the tree of things that can be acted on) will join it later.

#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/core/document/crdt.h"
#include "host/core/result.h"

namespace host::actions {

// A kind such as "mail.action" and the compact JSON text of its payload.
struct EncodedAction {
    std::string kind;
    std::string payload;
    bool operator==(const EncodedAction&) const = default;
};

// Who dispatched an action.
struct DispatchContext {
    QString app_id;
    QString app_name;
};

// Runs one action of its kind on the document; an error text is the outcome
// the caller reports.
using Handler = std::function<host::Status(crdt::Document& doc, const DispatchContext& context,
                                           const nlohmann::ordered_json& payload)>;

// Strict reading of a payload from outside: syntax errors, invalid UTF-8, a
// key given twice in one object ("duplicate field `k`") and nesting deeper
// than max_depth ("recursion limit exceeded") are refused with the reader's text.
host::Result<nlohmann::ordered_json> parse_payload(std::string_view text, int max_depth = 128);

class ActionRegistry {
  public:
    // Registers (or replaces) the handler of kind.
    void register_handler(std::string kind, Handler handler);
    const Handler* handler(const std::string& kind) const;

  private:
    std::map<std::string, Handler> handlers_;
};

// The executor: finds the handler of an action's kind and runs it on the
// document it was given. The registry and the document outlive it.
class ActionHost {
  public:
    ActionHost(const ActionRegistry& registry, crdt::Document& doc)
        : registry_(&registry), doc_(&doc) {}

    // Runs a structured payload; an unknown kind or a handler's error is the result.
    host::Status dispatch_with_context(const DispatchContext& context, const std::string& kind,
                                       const nlohmann::ordered_json& payload);
    // Reads the payload text with parse_payload and dispatches it.
    host::Status execute(const DispatchContext& context, const EncodedAction& action);

  private:
    const ActionRegistry* registry_;
    crdt::Document* doc_;
};

}  // namespace host::actions
