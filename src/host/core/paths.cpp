/*
 * Finds the user's config and data folders for this application, creating them when needed.
 */
#include "host/core/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace host {

namespace {

std::optional<QString> app_dir(QStandardPaths::StandardLocation base) {
    const QString root = QStandardPaths::writableLocation(base);
    if (root.isEmpty()) return std::nullopt;
    const QString dir = root + '/' + kAppId;
    // mkpath also succeeds for an existing folder, so nullopt means there is no usable one.
    if (!QDir().mkpath(dir)) return std::nullopt;
    return dir;
}

}  // namespace

std::optional<QString> config_root() {
    return app_dir(QStandardPaths::GenericConfigLocation);
}
std::optional<QString> data_root() {
    return app_dir(QStandardPaths::GenericDataLocation);
}

}  // namespace host
