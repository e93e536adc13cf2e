#include "engine/mime_bounds.h"

#include <cstring>

namespace mail {

namespace {

// A line that may start a part ("--boundary") or declare a content type (the
// only way to open an embedded message without a boundary).
bool opens_part(const char* line, qsizetype left) {
    if (left >= 2 && line[0] == '-' && line[1] == '-') return true;
    return left >= 13 && qstrnicmp(line, "content-type:", 13) == 0;
}

}  // namespace

QByteArray bounded_message(const QByteArray& raw) {
    const char* data = raw.constData();
    const qsizetype size = raw.size();
    int count = 0;
    qsizetype line = 0;
    while (line < size) {
        if (opens_part(data + line, size - line) && ++count > kMaxPartLines) {
            return raw.left(line);
        }
        const void* newline = std::memchr(data + line, '\n', static_cast<size_t>(size - line));
        if (!newline) break;
        line = static_cast<const char*>(newline) - data + 1;
    }
    return raw;
}

}  // namespace mail
