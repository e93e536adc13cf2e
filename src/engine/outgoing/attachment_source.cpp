/*
 * Three ways to make the function that turns a draft's attachment record into bytes: a lookup in a
 * fixed table, a refusal, and a read from the staging store. Failures come back as errors.
 */
#include "engine/outgoing/attachment_source.h"

#include <memory>

#include "attachments/staging.h"
#include "host/core/blob_store.h"

namespace mail {

AttachmentSource attachment_table(std::map<QString, QByteArray> contents) {
    // Shared, so copies of the returned function use one table instead of duplicating its
    // contents.
    auto table = std::make_shared<const std::map<QString, QByteArray>>(std::move(contents));
    return [table](const DraftAttachment& a) -> host::Result<QByteArray> {
        const auto found = table->find(a.content_id);
        if (found == table->end()) {
            return host::Error{"the attachment " + a.filename + " is missing"};
        }
        return found->second;
    };
}

AttachmentSource unavailable_attachments() {
    return [](const DraftAttachment& a) -> host::Result<QByteArray> {
        return host::Error{"the attachment " + a.filename + " is not available"};
    };
}

AttachmentSource staged_attachments() {
    return [](const DraftAttachment& a) -> host::Result<QByteArray> {
        // Opened per call, so a failure to open becomes that attachment's error.
        auto store = host::blobstore::BlobStore::open_default();
        if (!store) return host::Error{store.error()};
        return load_attachment(store.value(), a);
    };
}

}  // namespace mail
