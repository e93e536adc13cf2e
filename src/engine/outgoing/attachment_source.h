#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>

#include "host/core/result.h"
#include "store/message.h"

namespace mail {

// Where the bytes of a draft's attachments come from: the staging store of the
// compose panel in the window, files named on the command line in mailctl, a
// table in tests. An error is the store's sentence (missing, altered, ...).
using AttachmentSource = std::function<host::Result<QByteArray>(const DraftAttachment&)>;

// Content by content_id; an id not in the table is reported as missing.
AttachmentSource attachment_table(std::map<QString, QByteArray> contents);

// Every attachment reported as unavailable, so nothing is sent without it: what
// a backend has when nobody gave it a store.
AttachmentSource unavailable_attachments();

// The compose panel's staging store in the user's data folder; each blob is
// checked against its record again before it is sent.
AttachmentSource staged_attachments();

}  // namespace mail
