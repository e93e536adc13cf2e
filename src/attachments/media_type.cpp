#include "attachments/media_type.h"
#include "host/core/ascii.h"

#include <array>
#include <utility>

namespace mail {

namespace {

// Order matters only for readability: extensions are unique. The newer office
// formats deliberately share the older types, which every viewer accepts.
constexpr std::array<std::pair<const char*, const char*>, 23> kTypes = {{
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"ics", "text/calendar"},
    {"zip", "application/zip"},
    {"tar", "application/x-tar"},
    {"gz", "application/gzip"},
    {"doc", "application/msword"},
    {"docx", "application/msword"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.ms-powerpoint"},
    {"json", "application/json"},
}};

// Only ASCII letters fold: a locale-aware lower-casing could turn a foreign
// letter into one of ours (the Kelvin sign into "k") and match by accident.
using host::ascii_lower;

}  // namespace

const char* media_type_for_name(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf(u'.');
    const QString extension = ascii_lower(dot < 0 ? file_name : file_name.mid(dot + 1));
    for (const auto& [known, type] : kTypes) {
        if (extension == QLatin1String(known)) return type;
    }
    return "application/octet-stream";
}

}  // namespace mail
