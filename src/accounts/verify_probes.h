#pragma once
// The two server checks of an account verification, each a complete session
// that is closed again before it returns.

#include <QString>

#include "accounts/connection_error.h"
#include "accounts/verify.h"
#include "host/core/result.h"
#include "protocol/transport.h"

namespace mail {

// How each probe reaches its server: host, port and kind of TLS start.
ConnectionAttempt imap_attempt(const StoredConfig& config, const VerifyEnvironment& environment);
ConnectionAttempt smtp_attempt(const StoredConfig& config, const VerifyEnvironment& environment);

// Implicit TLS whatever imap_tls says, sign-in (XOAUTH2 with a token, LOGIN
// with a password), SELECT INBOX, LOGOUT. Errors are the texts shown after
// "IMAP login failed: ".
host::Status probe_imap(const StoredConfig& config, const VerifyEnvironment& environment,
                        const protocol::Interrupt& interrupt);

// Implicit TLS on the implicit-TLS port, STARTTLS (which must succeed before
// any credential is sent) on every other, then AUTH. Errors are the texts
// shown after "SMTP handshake failed: ".
host::Status probe_smtp(const StoredConfig& config, const VerifyEnvironment& environment,
                        const protocol::Interrupt& interrupt);

}  // namespace mail
