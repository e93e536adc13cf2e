/*
 * Turns one account's folder list into move actions on a resource, each carrying the same message
 * keys and a different destination id.
 */
#include "actions/resource_moves.h"

#include "actions/resource_specs.h"
#include "actions/vocabulary.h"

namespace mail {

void add_server_folder_moves(host::actions::Resource& resource, const QStringList& keys,
                             const std::vector<ServerFolderTarget>& folders, const QString& account,
                             const QByteArray& current, const QString& verb) {
    if (keys.isEmpty()) return;
    for (const ServerFolderTarget& folder : folders) {
        if (folder.account != account || folder.mailbox.isEmpty() || folder.mailbox == current)
            continue;
        const QString id = server_folder_id(folder.mailbox);
        // The id is computed per folder, so the spec starts with an empty one and gets "move-to:"
        // plus the destination just below.
        host::actions::ActionSpec spec =
            spec::fixed_change("", verb + " " + folder.label, action::Move{keys, id});
        spec.id = ("move-to:" + id).toStdString();
        resource.actions.push_back(std::move(spec));
    }
}

}  // namespace mail
