#pragma once

// The mailbox changes of the action vocabulary. They are defined here, below
// the actions layer, because the mail document applies them; the JSON form,
// the encoded kinds and dispatch live in actions/vocabulary.h.

#include <QString>
#include <QStringList>
#include <variant>

#include "store/message.h"

namespace mail {

namespace action {

struct SetRead {
    QStringList ids;
    bool read = false;
    bool operator==(const SetRead&) const = default;
};
struct SetStarred {
    QStringList ids;
    bool starred = false;
    bool operator==(const SetStarred&) const = default;
};
struct Move {
    QStringList ids;
    QString folder;
    bool operator==(const Move&) const = default;
};
struct Purge {
    QStringList ids;
    bool operator==(const Purge&) const = default;
};
struct AddLabel {
    QStringList ids;
    QString label;
    bool operator==(const AddLabel&) const = default;
};
struct RemoveLabel {
    QStringList ids;
    QString label;
    bool operator==(const RemoveLabel&) const = default;
};
struct CreateFolder {
    QString id;
    QString name;
    bool operator==(const CreateFolder&) const = default;
};
struct RenameFolder {
    QString id;
    QString name;
    bool operator==(const RenameFolder&) const = default;
};
struct DeleteFolder {
    QString id;
    bool operator==(const DeleteFolder&) const = default;
};
struct SaveDraft {
    DraftData draft;
    bool operator==(const SaveDraft&) const = default;
};
struct DiscardDraft {
    bool operator==(const DiscardDraft&) const = default;
};

}  // namespace action

// One change to the mailbox; the variant index is the vocabulary's numbering.
using MailAction =
    std::variant<action::SetRead, action::SetStarred, action::Move, action::Purge, action::AddLabel,
                 action::RemoveLabel, action::CreateFolder, action::RenameFolder,
                 action::DeleteFolder, action::SaveDraft, action::DiscardDraft>;

// The well-known folder ids, in vocabulary order.
inline constexpr const char* kWellKnownFolderIds[] = {"inbox",   "starred", "sent", "drafts",
                                                      "archive", "trash",   "junk"};

}  // namespace mail
