/*
 * Names the demonstration scenes, picks the one to launch and gives each its window size. The
 * functions share no state and are tied together only by the spelling of the names, which the code
 * that sets up the scenes compares as plain strings.
 */
#include "app/scenes/scenes.h"

#include <QHash>

namespace mail {

// The list is built on the first call and lives until the program ends, so the returned reference
// may be kept.
const QStringList& scene_names() {
    static const QStringList names = {"wide",
                                      "narrow",
                                      "narrow_detail",
                                      "narrow_drawer",
                                      "mid",
                                      "compose",
                                      "compose_narrow",
                                      "setup",
                                      "setup_narrow",
                                      "setup_add",
                                      "setup_oauth",
                                      "firstrun",
                                      "html_mail",
                                      "search",
                                      "preview",
                                      "bulk",
                                      "bulk_purge_confirmation",
                                      "reply",
                                      "context_menu",
                                      "context_menu_move",
                                      "undo_toast",
                                      "tooltip",
                                      "loading",
                                      "empty",
                                      "offline",
                                      "search_server",
                                      "offline_cache",
                                      "loading_body",
                                      "error",
                                      "many_accounts",
                                      "server_folders"};
    return names;
}

// A missing and an empty name both give "wide". Any other name passes through unchecked, even one
// that scene_names does not list.
QString scene_or_default(const std::optional<QString>& scene) {
    return scene && !scene->isEmpty() ? *scene : QString("wide");
}

QSize scene_window_size(const QString& scene) {
    static const QHash<QString, QSize> sizes = {
        {"narrow", {560, 860}},       {"narrow_detail", {560, 860}}, {"narrow_drawer", {560, 860}},
        {"mid", {1000, 720}},         {"compose", {1180, 820}},      {"compose_narrow", {560, 860}},
        {"setup", {1100, 780}},       {"setup_narrow", {560, 860}},  {"setup_add", {1100, 780}},
        {"setup_oauth", {1100, 780}}, {"firstrun", {1100, 780}},     {"html_mail", {1280, 820}},
        {"reply", {1180, 820}},       {"error", {1100, 780}},
    };
    // Scenes without a size of their own, such as "search" or "tooltip", open at 1280 by 800. The
    // fixed pointer positions of the tooltip and context menu scenes rely on that size.
    return sizes.value(scene, QSize(1280, 800));
}

}  // namespace mail
