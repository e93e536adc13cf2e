#pragma once

// Device-local preferences that never travel in the mail document, kept in
// "mail-local.json" beside the account store's files. Today: the compose format.

#include <QString>
#include <optional>

#include "host/core/result.h"

namespace mail {

// Where device-local state lives; the account store is told the same place.
struct StateLocation {
    enum class Kind { ConfigRoot, Directory, Nowhere };
    Kind kind = Kind::ConfigRoot;
    QString directory;  // for Kind::Directory

    static StateLocation config_root() { return {Kind::ConfigRoot, {}}; }
    static StateLocation in_directory(const QString& dir) { return {Kind::Directory, dir}; }
    static StateLocation nowhere() { return {Kind::Nowhere, {}}; }
};

inline constexpr const char* kLocalStateFile = "mail-local.json";
inline constexpr const char* kComposeFormatBanner =
    "Compose format changed, but could not save that preference: ";

// The location's directory: the host's configuration root, the given folder or none.
std::optional<QString> state_directory(const StateLocation& location);
// The directory joined with "mail-local.json"; none when there is no directory.
std::optional<QString> local_state_path(const StateLocation& location);

enum class ComposeFormat { Html, Text };

// Text exactly when the file holds "compose_format": "text"; Html otherwise,
// also when there is no file or it cannot be read or parsed.
ComposeFormat load_compose_format(const StateLocation& location);

// Writes {"compose_format":"text"|"html"} compactly, replacing the file
// atomically and creating its folder. Without a path nothing is written.
host::Status save_compose_format(const StateLocation& location, ComposeFormat format);

// Saves only when current differs from last_saved. On success (or when there is
// nowhere to save) last_saved becomes current; on failure it is kept, so the
// next change retries, and the banner text to show is returned.
std::optional<QString> save_compose_format_if_changed(const StateLocation& location,
                                                      ComposeFormat current,
                                                      ComposeFormat& last_saved);

}  // namespace mail
