#pragma once

// The account setup flow's state inside MailApp: the sheet, which account it
// edits, and the verification and provider discovery running for it on their
// own threads. The flow itself (opening, e-mail handling, saving, removing)
// is MailApp's, in app/setup_*.cpp.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "accounts/config.h"
#include "accounts/oauth_provider.h"
#include "accounts/verify.h"
#include "engine/channel.h"
#include "host/core/result.h"
#include "views/setup/setup_view.h"

namespace mail {

// What the flow reaches outside the window. The defaults are the real probe,
// discovery, built-in provider table and client identifiers; tests script them.
struct SetupProbes {
    std::function<VerifyOutcome(const StoredConfig&, const std::atomic<bool>& cancel)> verify;
    std::function<std::optional<DiscoveredSettings>(const QString& address,
                                                    const std::atomic<bool>& cancel)>
        discover;
    std::function<std::optional<DiscoveredSettings>(const QString& domain)> known;
    std::function<std::optional<QString>(OAuthProvider)> oauth_client;
    // Removes a secret kept under a key in the vault OAuth sign-in stores tokens in.
    std::function<host::Status(const QString& key)> forget_secret;

    static SetupProbes real();
};

// The result a discovery thread hands back: settings, or nothing found. It
// travels behind a pointer: GCC misreads the move of this record out of the
// queue as a read of uninitialised memory.
struct DiscoveryResult {
    bool found = false;
    DiscoveredSettings settings;
    std::optional<DiscoveredSettings> value() const {
        return found ? std::optional(settings) : std::nullopt;
    }
};

// A verification running for the sheet: the settings it checks, for which
// account, and how to stop it.
struct SetupVerification {
    std::optional<QString> editing;
    StoredConfig settings;
    Receiver<VerifyOutcome> results;
    std::shared_ptr<std::atomic<bool>> cancel;
};

struct SetupDiscovery {
    std::optional<QString> editing;
    StoredConfig started_with;  // the form when the lookup began
    QString address;
    Receiver<std::shared_ptr<const DiscoveryResult>> results;
    std::shared_ptr<std::atomic<bool>> cancel;
};

// Runs verify on a thread named "mail-account-validation"; the thread's
// error text when it cannot be started. waker is called when the result is queued.
host::Result<SetupVerification> start_verification(const SetupProbes& probes, StoredConfig settings,
                                                   std::optional<QString> editing,
                                                   std::function<void()> waker);
// Runs discover on a thread named "mail-provider-discovery".
host::Result<SetupDiscovery> start_discovery(const SetupProbes& probes, StoredConfig form,
                                             QString address, std::optional<QString> editing,
                                             std::function<void()> waker);

struct SetupSheet {
    SetupSheet() = default;
    SetupSheet(const SetupSheet&) = delete;
    SetupSheet& operator=(const SetupSheet&) = delete;
    // A running probe learns it is no longer wanted when the window goes.
    ~SetupSheet() { cancel_tasks(); }

    // Raises both cancel flags and drops both channels, so late results are never applied.
    void cancel_tasks();
    void cancel_discovery();
    bool busy() const { return verification.has_value() || discovery.has_value(); }

    bool open = false;
    std::optional<QString> editing;  // the edited account's id; none for a new account
    SetupView view;
    std::optional<SetupVerification> verification;
    std::optional<SetupDiscovery> discovery;
    // The address whose discovery has finished, so that saving does not look it
    // up again (and again) when nothing was found for it.
    QString looked_up;
    // The address the provider's defaults were last applied for: they are
    // applied once per address, when it changes, never again on every key.
    QString defaults_for;
    // The person picked the sign-in method (or the edited account has one);
    // a provider's default never overrides that choice.
    bool auth_chosen = false;
    // The user name Mail last filled in from the address: while the field still
    // holds it, it follows the address as the person goes on typing.
    QString offered_username;
    // The server names Mail made up from the domain (field index, name) while
    // the notice calling them a guess shows: a name the person replaces is no
    // longer a guess.
    std::vector<std::pair<std::size_t, QString>> guessed;
    QString guessed_domain;
    // The account an outside caller asked to remove, waiting for the person
    // at the window to confirm it; none while nobody asks.
    std::optional<QString> removal_asked;
    SetupProbes probes = SetupProbes::real();
};

}  // namespace mail
