#include "accounts/verify.h"

namespace mail {

// Placeholder until the probes land.
VerifyOutcome verify_account(const StoredConfig& config, const std::atomic<bool>& cancel,
                             const VerifyEnvironment& environment) {
    (void)config;
    (void)environment;
    if (cancel.load()) return {VerifyOutcome::Kind::Failed, {}, "Account verification cancelled"};
    return {VerifyOutcome::Kind::Failed, {}, "connection failed: not available"};
}

host::Result<Credentials> verification_credential(const StoredConfig& config,
                                                  const CredentialEnvironment& environment) {
    (void)environment;
    return Credentials{PasswordCredentials{login_name(config), config.password}};
}

}  // namespace mail
