#pragma once

// Saving a received attachment to a path the user picked. The destination is
// examined without following symbolic links: only a regular file is ever
// replaced, and only inside a folder that is itself a real directory. The
// bytes go to a temporary file beside the destination, are flushed to disk and
// then renamed over it, so a failure at any point leaves the old file whole.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "host/core/result.h"
#include "store/draft_bounds.h"

namespace mail {

// The content a save writes is held in memory; the same bound as staging.
inline constexpr std::uint64_t kMaxSaveBytes = kMaxAttachmentBytes;
// A suggested name leaves room under the usual 255-byte file-name limit for a
// file manager's " (2)" or an editor's backup suffix.
inline constexpr int kMaxSaveNameBytes = 240;

// The name suggested in the save dialog for an attachment's own file name: its
// last path part, without control characters, leading dots or surrounding
// blanks, at most 240 bytes of UTF-8 cut at a character boundary;
// "attachment" when nothing is left.
QString clean_save_name(const QString& name);

// What a save came to, with the text the status line shows.
struct AttachmentSaveOutcome {
    enum class Kind { Saved, Cancelled, Failed };
    Kind kind = Kind::Cancelled;
    QString text;  // Saved and Failed: the status text

    static AttachmentSaveOutcome saved(QString text) { return {Kind::Saved, std::move(text)}; }
    static AttachmentSaveOutcome cancelled() { return {Kind::Cancelled, {}}; }
    static AttachmentSaveOutcome failed(QString text) { return {Kind::Failed, std::move(text)}; }
    bool operator==(const AttachmentSaveOutcome&) const = default;
};

// Checks the destination and writes the content over it atomically. The error
// is the reason alone ("refusing to overwrite a symbolic-link destination").
host::Status write_attachment_file(const QString& destination, const QByteArray& content);

// write_attachment_file with its outcome worded for the status line: "Saved
// {filename} to {destination}" or "Couldn’t save {filename}: {reason}".
AttachmentSaveOutcome save_attachment_file(const QString& filename, const QString& destination,
                                           const QByteArray& content);

}  // namespace mail
