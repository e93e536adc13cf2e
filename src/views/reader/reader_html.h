#pragma once

#include <QString>

namespace mail {

// The reader never hands message HTML to a renderer as it is: it wraps it in a
// fixed document whose policy forbids scripts, frames, plug-ins, forms and
// network connections, and (unless the user unblocked them for the message)
// every remote image.
QString content_security_policy(bool block_remote);
QString reader_document(const QString& html, bool block_remote);
// Content-blocking rules sent to the web view before every load (JSON).
QString content_rules(bool block_remote);
// The document as a base64 data: URL.
QString reader_document_url(const QString& html, bool block_remote);

}  // namespace mail
