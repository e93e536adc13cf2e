#pragma once

// All-or-nothing replacement of one file inside an open folder: the content is
// written to a new temporary file beside it, flushed to disk and renamed over
// the name, so readers see either the old file whole or the new one whole.

#include <sys/types.h>

#include <optional>

#include <QByteArray>

#include "host/core/result.h"

namespace mail {

// Writes `content` as `name` inside the folder `dir_fd`. The temporary file is
// created exclusively and never through a symbolic link, and is removed again
// when any step fails. A replaced file's permissions are kept (`keep_mode`); a
// new file gets 0666 less the umask. The error is a sentence naming the step
// and the system's reason.
host::Status replace_file_atomically(int dir_fd, const QByteArray& name, const QByteArray& content,
                                     std::optional<mode_t> keep_mode);

}  // namespace mail
