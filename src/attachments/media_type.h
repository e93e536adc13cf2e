#pragma once

#include <QString>

namespace mail {

// The media type an attachment gets from its file name's extension. Declared
// types are never trusted: a sender can claim anything. The text after the last
// "." (the whole name when there is none) is compared ASCII case-insensitively;
// unknown extensions give "application/octet-stream".
const char* media_type_for_name(const QString& file_name);

}  // namespace mail
