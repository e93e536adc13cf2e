/*
 * Flattens the selected rows into one list through row_messages; when two rows yield the same
 * message, it keeps the place of the first.
 */
#include "views/reader/selection.h"

#include <algorithm>

#include "views/reader/reader_command.h"

namespace mail {

std::vector<MessageId> selection_messages(const MailState& state) {
    std::vector<MessageId> out;
    for (const MessageId& row : state.bulk_selection)
        for (const MessageId& id : row_messages(state, row))
            if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    return out;
}

}  // namespace mail
