#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace mail {

// Every demonstration scene, in the order the launcher lists them.
const QStringList& scene_names();
// The scene of a launch: the name given, or "wide" when none was.
QString scene_or_default(const std::optional<QString>& scene);
// Initial window size of a scene; unknown names get the wide window.
QSize scene_window_size(const QString& scene);

}  // namespace mail
