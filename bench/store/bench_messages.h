#pragma once

// The messages the document benchmarks file: each read, starred and foldered
// in a fixed pattern, so every run builds the same document.
#include <QString>

#include "store/message.h"

namespace bench {

inline mail::MailMessage make_message(int i) {
    mail::MailMessage m;
    m.message_id = QString("<%1@bench.example>").arg(i);
    m.id = mail::stable_message_id(m.message_id);
    m.subject = QString("Message %1").arg(i);
    m.date = 28000000 + i;
    m.read = i % 3 == 0;
    m.starred = i % 7 == 0;
    m.folder = mail::kFolderRoles[std::size_t(i % 7)];
    return m;
}

}  // namespace bench
