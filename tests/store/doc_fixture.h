#pragma once

// What the mail document tests share: a message's key in the document, and
// what the window shows for a fetched message once the document is laid over it.

#include "store/doc.h"

namespace mail::testing {

inline QString key(const MailMessage& m) {
    return message_key(m.id);
}

inline MailMessage shown(const Document& doc, const MailMessage& fetched) {
    MessageCollection collection{{fetched}};
    overlay(doc, collection);
    return collection.messages.at(0);
}

}  // namespace mail::testing
