#pragma once

// The store's own half of the pending rule (doc.h): how apply_mail_action
// marks a change pending inside its transaction.

#include "store/doc.h"

namespace mail::pending {

// Records `asked` as pending for the message, inside the caller's transaction;
// a folder keeps the server's folder of an earlier move that still waits, or
// else takes the stored one. Call it before the value itself is written.
void mark(Document& doc, host::crdt::Transaction& tx, const QString& key,
          const ChangedFields& asked);

}  // namespace mail::pending

namespace mail {

// record_server_state that also tells whether the document now holds exactly
// the server's read, starred and folder with nothing pending.
host::Status record_server_state(Document& doc, const MailMessage& message, bool* settled);
// The same for record_cached_state.
host::Status record_cached_state(Document& doc, const MailMessage& message, bool* settled);

}  // namespace mail
