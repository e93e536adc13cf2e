#pragma once

// What an admitted invocation reports to its caller: completed (optionally
// naming the resources it changed), pending (collect the outcome later under
// the invocation id), declined (not handled here) or failed with an optional
// code and a message.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace host::actions {

// Chosen by the caller; the client reports pending work under it.
using InvocationId = std::string;

// The class the caller chose for an operation invocation.
enum class OperationClass : std::uint8_t { None = 0, Effect = 1, View = 2 };

struct InvocationOutcome {
    enum class Kind : std::uint8_t { Completed, Pending, Declined, Failed };
    Kind kind = Kind::Declined;
    std::vector<std::string> changed;  // Completed: resources it changed
    std::string code;                  // Failed: optional stable code
    QString message;                   // Failed: the sentence

    static InvocationOutcome completed(std::vector<std::string> changed = {}) {
        return {Kind::Completed, std::move(changed), {}, {}};
    }
    static InvocationOutcome pending() { return {Kind::Pending, {}, {}, {}}; }
    static InvocationOutcome declined() { return {Kind::Declined, {}, {}, {}}; }
    static InvocationOutcome failed(QString message, std::string code = {}) {
        return {Kind::Failed, {}, std::move(code), std::move(message)};
    }
    bool operator==(const InvocationOutcome&) const = default;
};

inline const char* outcome_word(InvocationOutcome::Kind kind) {
    switch (kind) {
        case InvocationOutcome::Kind::Completed:
            return "completed";
        case InvocationOutcome::Kind::Pending:
            return "pending";
        case InvocationOutcome::Kind::Declined:
            return "declined";
        case InvocationOutcome::Kind::Failed:
            return "failed";
    }
    return "failed";
}

}  // namespace host::actions
