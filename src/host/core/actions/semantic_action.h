#pragma once

#include <QString>
#include <cstdint>

namespace host {

// What assistive technology, control bindings or outside automation ask of a
// control named by its semantic target identifier. The numbering is the
// host's; kinds 3 and 4 exist for other clients and the mail client never
// handles them.
enum class SemanticActionKind : std::uint8_t {
    Activate = 0,
    Focus = 1,
    Toggle = 2,
    Increment = 3,
    Decrement = 4,
    Expand = 5,
    Collapse = 6,
    SetValue = 7,
};

struct SemanticAction {
    SemanticActionKind kind = SemanticActionKind::Activate;
    QString value;  // only for SetValue
};

}  // namespace host
