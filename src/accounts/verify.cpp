#include "accounts/verify.h"

#include <QDeadlineTimer>

#include "accounts/connection_error.h"
#include "accounts/verify_probes.h"

namespace mail {

namespace {

using Probe = host::Status (*)(const StoredConfig&, const VerifyEnvironment&,
                               const protocol::Interrupt&);

// One probe under the cancel flag and the time limit. Both are asked every
// time the probe waits for the network (every 50 ms at most), and a probe
// that was stopped reports why it stopped, not what the interrupted step said.
host::Status run_probe(Probe probe, const StoredConfig& config, const std::atomic<bool>& cancel,
                       const VerifyEnvironment& environment) {
    const QDeadlineTimer deadline(environment.probe_limit);
    const protocol::Interrupt interrupt = [&] { return cancel.load() || deadline.hasExpired(); };
    host::Status result = probe(config, environment, interrupt);
    if (result) return result;
    if (cancel.load()) return host::Error{kVerificationCancelled};
    if (deadline.hasExpired()) return host::Error{kVerificationTimedOut};
    return result;
}

VerifyOutcome failed(const QString& sentence) {
    return {VerifyOutcome::Kind::Failed, {}, sentence};
}

// A probe's failure after the words naming the server. A server that gave no
// answer is told apart by what was tried, since the likely cure (the other
// kind of TLS start) depends on it.
QString probe_failure(const QString& error, const ConnectionAttempt& attempt) {
    if (error != kVerificationTimedOut && error != kConnectionTimedOut) return error;
    return error + ". " + timeout_explanation(attempt);
}

}  // namespace

VerifyOutcome verify_account(const StoredConfig& config, const std::atomic<bool>& cancel,
                             const VerifyEnvironment& environment) {
    if (cancel.load()) return failed(kVerificationCancelled);
    const std::vector<FieldProblem> problems = validate_config(config);
    if (!problems.empty()) {
        return {VerifyOutcome::Kind::Invalid, problems.front().field, problems.front().message};
    }
    if (auto imap = run_probe(probe_imap, config, cancel, environment); !imap) {
        return failed("IMAP login failed: " +
                      probe_failure(imap.error(), imap_attempt(config, environment)));
    }
    if (auto smtp = run_probe(probe_smtp, config, cancel, environment); !smtp) {
        return failed("SMTP handshake failed: " +
                      probe_failure(smtp.error(), smtp_attempt(config, environment)));
    }
    return {VerifyOutcome::Kind::Verified, {}, {}};
}

host::Result<Credentials> verification_credential(const StoredConfig& config,
                                                  const CredentialEnvironment& environment) {
    const QString login = login_name(config);
    if (config.auth == AuthKind::Password) {
        if (config.password.isEmpty()) {
            return host::Error{"enter a password to verify the account"};
        }
        return Credentials{PasswordCredentials{login, config.password}};
    }
    // The token as stored, expired or not: refreshing belongs to the engine,
    // and a verification must not write to the keyring.
    host::accounts::SecretVault vault = environment.open_vault();
    auto entry = vault.get(config.email);
    if (!entry) return host::Error{entry.error()};
    if (!entry.value()) return host::Error{"sign in first — no OAuth token stored yet"};
    const auto tokens = tokens_from_secret(*entry.value());
    if (!tokens) return host::Error{"stored credential is not an OAuth token"};
    if (tokens->access_token.isEmpty()) {
        return host::Error{"stored OAuth token is empty; sign in again"};
    }
    return Credentials{OAuthCredentials{login, tokens->access_token}};
}

}  // namespace mail
