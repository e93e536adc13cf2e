/*
 * Looks up a handler by the action's kind and calls it with the document, the context and a parsed
 * payload. Execution starts from JSON text and joins the structured path once parsing succeeds.
 */
#include "host/core/action.h"

namespace host::actions {

void ActionRegistry::register_handler(std::string kind, Handler handler) {
    handlers_.insert_or_assign(std::move(kind), std::move(handler));
}

// Null means the kind is unknown. The pointer leads into the map, so it lasts no longer than the
// registry.
const Handler* ActionRegistry::handler(const std::string& kind) const {
    auto it = handlers_.find(kind);
    return it == handlers_.end() ? nullptr : &it->second;
}

host::Status ActionHost::dispatch_with_context(const DispatchContext& context,
                                               const std::string& kind,
                                               const nlohmann::ordered_json& payload) {
    const Handler* handler = registry_->handler(kind);
    if (!handler)
        return host::Error{
            QString("no handler is registered for actions of kind `%1`").arg(kind.c_str())};
    return (*handler)(*doc_, context, payload);
}

host::Status ActionHost::execute(const DispatchContext& context, const EncodedAction& action) {
    nlohmann::ordered_json payload;
    try {
        // Parsing precedes the lookup, so bad JSON is reported even for an unknown kind.
        payload = nlohmann::ordered_json::parse(action.payload);
    } catch (const nlohmann::json::exception& e) {
        return host::Error{QString::fromUtf8(e.what())};
    }
    return dispatch_with_context(context, action.kind, payload);
}

}  // namespace host::actions
