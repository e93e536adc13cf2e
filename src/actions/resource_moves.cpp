#include "actions/resource_moves.h"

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
        const MailAction move = action::Move{keys, id};
        host::actions::ActionSpec spec;
        spec.id = ("move-to:" + id).toStdString();
        spec.label = verb + " " + folder.label;
        spec.mark = host::actions::ActionMark::Change;
        spec.build = [move](const host::actions::ActionArgs&) {
            return host::actions::BuiltAction::ok(encode_mail_action(move));
        };
        resource.actions.push_back(std::move(spec));
    }
}

}  // namespace mail
