/*
 * Turns an encoded action into a handler call: the payload text is parsed under strict rules, the
 * handler is found by kind, and its status goes back to the caller unchanged. The strictness comes
 * from a callback that the JSON parser calls for each structural event. A caller that already
 * holds parsed JSON enters after that step, so the duplicate and depth checks do not apply to it.
 */
#include "host/core/actions/action.h"

#include <set>
#include <vector>

namespace host::actions {

namespace {

using Json = nlohmann::ordered_json;

// Watches the parser for a key given twice in one object and for nesting that
// is too deep; the first problem found is kept.
struct Watcher {
    int max_depth;
    // One set per object still open, innermost last. The same key in a parent and its child is
    // therefore no duplicate.
    std::vector<std::set<std::string>> keys;
    std::string problem;

    bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                keys.emplace_back();
                [[fallthrough]];
            case Json::parse_event_t::array_start:
                // The outermost value has depth 0, so max_depth is the number of levels allowed:
                // with 2, [[1]] passes and the third bracket of [[[1]]] arrives at depth 2 and is
                // refused.
                if (depth >= max_depth && problem.empty()) problem = "recursion limit exceeded";
                break;
            case Json::parse_event_t::object_end:
                if (!keys.empty()) keys.pop_back();
                break;
            case Json::parse_event_t::key:
                // insert reports false in second when the key was already in the set.
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
                    problem.empty())
                    problem = "duplicate field `" + parsed.get<std::string>() + "`";
                break;
            default:
                break;
        }
        // Past a problem nothing more is kept, so hostile input costs no memory.
        return problem.empty();
    }
};

}  // namespace

host::Result<Json> parse_payload(std::string_view text, int max_depth) {
    Watcher watcher{max_depth, {}, {}};
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(),
                            [&watcher](int depth, Json::parse_event_t event, Json& parsed) {
                                return watcher(depth, event, parsed);
                            });
    } catch (const Json::exception& e) {
        return host::Error{QString::fromUtf8(e.what())};
    }
    // A false return from the callback only discards values and does not throw, so the problem has
    // to be looked at here. A syntax error found later in the text throws first and is the one
    // reported.
    if (!watcher.problem.empty()) return host::Error{QString::fromStdString(watcher.problem)};
    return value;
}

void ActionRegistry::register_handler(std::string kind, Handler handler) {
    handlers_.insert_or_assign(std::move(kind), std::move(handler));
}

const Handler* ActionRegistry::handler(const std::string& kind) const {
    // The map keeps its nodes in place, so registering other kinds does not invalidate a pointer
    // handed out earlier.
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
    auto payload = parse_payload(action.payload);
    if (!payload) return host::Error{payload.error()};
    return dispatch_with_context(context, action.kind, payload.value());
}

}  // namespace host::actions
