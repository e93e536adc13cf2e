#pragma once

#include <QString>
#include <atomic>
#include <chrono>

#include "accounts/config.h"
#include "accounts/credentials.h"
#include "host/core/result.h"

namespace mail {

// The result of checking an account before it is saved.
struct VerifyOutcome {
    enum class Kind { Invalid, Verified, Failed };
    Kind kind = Kind::Failed;
    QString field;    // Invalid: the StoredConfig key of the first problem
    QString message;  // Invalid: that problem's message; Failed: the status sentence
    bool operator==(const VerifyOutcome&) const = default;
};

// Where a verification reaches: the keyring for OAuth tokens and the trusted
// authorities (credentials.tls: the servers' certificates must chain to the
// system's or to one of these). Tests point both at their private peers.
struct VerifyEnvironment {
    CredentialEnvironment credentials = default_credential_environment();
    // Each server probe gives up after this long.
    std::chrono::milliseconds probe_limit{30000};
    // The SMTP port that speaks TLS from the first byte; every other port must
    // upgrade with STARTTLS. Tests move it to their peer's port.
    quint16 smtp_implicit_tls_port = 465;
};

// The sentences of a probe that was stopped.
inline constexpr char kVerificationCancelled[] = "Account verification cancelled";
inline constexpr char kVerificationTimedOut[] = "Account verification timed out";

// Signs in to the IMAP server (implicit TLS, SELECT INBOX) and then to the SMTP
// server, checking `cancel` every 50 ms. Blocks the calling thread; the setup
// sheet runs it on its own thread.
VerifyOutcome verify_account(const StoredConfig& config, const std::atomic<bool>& cancel,
                             const VerifyEnvironment& environment = {});

// The login name plus the password, or the stored OAuth access token as it is
// (no refresh here).
host::Result<Credentials> verification_credential(const StoredConfig& config,
                                                  const CredentialEnvironment& environment);

}  // namespace mail
