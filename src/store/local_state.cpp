/*
 * Keeps the compose format in a small JSON file in the directory a StateLocation names. Loading
 * reports no errors and falls back to Html, while saving returns an error the caller can show.
 * save_compose_format_if_changed compares with the caller's last_saved, so this code holds no
 * state between calls.
 */
#include "store/local_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "host/core/paths.h"
#include "store/json_read.h"

namespace mail {

namespace {

// Anything larger is not a preferences file of ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

}  // namespace

std::optional<QString> state_directory(const StateLocation& location) {
    switch (location.kind) {
        case StateLocation::Kind::ConfigRoot:
            return host::config_root();
        case StateLocation::Kind::Directory:
            return location.directory;
        case StateLocation::Kind::Nowhere:
            break;
    }
    return std::nullopt;
}

std::optional<QString> local_state_path(const StateLocation& location) {
    auto dir = state_directory(location);
    if (!dir) return std::nullopt;
    // Only joins the names; neither the folder nor the file has to exist yet.
    return QDir(*dir).filePath(kLocalStateFile);
}

ComposeFormat load_compose_format(const StateLocation& location) {
    auto path = local_state_path(location);
    if (!path) return ComposeFormat::Html;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return ComposeFormat::Html;
    // The extra byte tells a file of exactly 65536 bytes, which is accepted, from a longer one,
    // without reading all of the latter.
    const QByteArray text = file.read(kMaxFileBytes + 1);
    if (text.size() > kMaxFileBytes) return ComposeFormat::Html;
    auto parsed = json::parse_strict(std::string_view(text.constData(), std::size_t(text.size())));
    if (!parsed || !parsed.value().is_object()) return ComposeFormat::Html;
    auto it = parsed.value().find("compose_format");
    if (it == parsed.value().end() || !it->is_string()) return ComposeFormat::Html;
    // The match is exact, so "Text" also gives Html.
    return it->get<std::string>() == "text" ? ComposeFormat::Text : ComposeFormat::Html;
}

host::Status save_compose_format(const StateLocation& location, ComposeFormat format) {
    auto path = local_state_path(location);
    if (!path) return host::ok_status();
    const QString dir = QFileInfo(*path).absolutePath();
    if (!QDir().mkpath(dir)) return host::Error{QString("could not create the folder %1").arg(dir)};
    json::Json value = json::Json::object();
    value["compose_format"] = format == ComposeFormat::Text ? "text" : "html";
    const std::string text = json::compact(value);
    // QSaveFile writes to a temporary file and replaces the real one in commit, so a failure
    // before that leaves the old preference intact.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) return host::Error{file.errorString()};
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        // Copied before cancelling so that the error returned is the one from the write.
        const QString error = file.errorString();
        file.cancelWriting();
        return host::Error{error};
    }
    if (!file.commit()) return host::Error{file.errorString()};
    return host::ok_status();
}

std::optional<QString> save_compose_format_if_changed(const StateLocation& location,
                                                      ComposeFormat current,
                                                      ComposeFormat& last_saved) {
    if (current == last_saved) return std::nullopt;
    host::Status saved = save_compose_format(location, current);
    // last_saved stays untouched here. After a failed change from Html to Text, another call with
    // Text tries again, while going back to Html writes nothing.
    if (!saved) return kComposeFormatBanner + saved.error();
    last_saved = current;
    return std::nullopt;
}

}  // namespace mail
