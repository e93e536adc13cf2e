// The setup flow's two background tasks: verifying an account before it is
// saved and looking up an address's provider. Each runs on a thread of its
// own and hands one value back over a channel; the only other thing it shares
// with the window is its cancel flag.
#include <pthread.h>

#include <system_error>
#include <thread>

#include "accounts/credentials.h"
#include "accounts/discovery.h"
#include "accounts/oauth.h"
#include "app/setup/setup_sheet.h"

namespace mail {

namespace {

// Linux keeps at most 15 bytes of a thread's name; the rest is cut.
constexpr std::size_t kThreadNameBytes = 15;

void name_thread(std::thread& thread, const char* name) {
    const std::string shown = std::string(name).substr(0, kThreadNameBytes);
    pthread_setname_np(thread.native_handle(), shown.c_str());
}

// Starts body on a named, detached thread; the system's reason when it cannot.
host::Status start_thread(const char* name, std::function<void()> body) {
    try {
        std::thread thread(std::move(body));
        name_thread(thread, name);
        thread.detach();
        return host::ok_status();
    } catch (const std::system_error& error) {
        return host::Error{QString::fromLocal8Bit(error.code().message().c_str())};
    }
}

}  // namespace

SetupProbes SetupProbes::real() {
    SetupProbes probes;
    probes.verify = [](const StoredConfig& config, const std::atomic<bool>& cancel) {
        return verify_account(config, cancel);
    };
    probes.discover = [](const QString& address, const std::atomic<bool>& cancel) {
        return discover_provider(address, cancel);
    };
    probes.known = [](const QString& domain) { return known_provider_settings(domain); };
    probes.oauth_client = [](OAuthProvider provider) { return oauth_client_id(provider); };
    probes.forget_secret = [](const QString& key) {
        host::accounts::SecretVault vault = default_credential_environment().open_vault();
        vault.remove(key);
        return vault.try_save();
    };
    return probes;
}

void SetupSheet::cancel_discovery() {
    if (discovery) discovery->cancel->store(true);
    discovery.reset();
}

void SetupSheet::cancel_tasks() {
    if (verification) verification->cancel->store(true);
    verification.reset();
    cancel_discovery();
}

host::Result<SetupVerification> start_verification(const SetupProbes& probes, StoredConfig settings,
                                                   std::optional<QString> editing,
                                                   std::function<void()> waker) {
    auto [sender, receiver] = make_channel<VerifyOutcome>();
    if (waker) receiver.set_waker(std::move(waker));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto body = [verify = probes.verify, settings, cancel, sender = std::move(sender)] {
        // A probe that throws ends the thread without an answer; the window
        // reads the closed channel as a failed verification.
        try {
            sender.send(verify(settings, *cancel));
        } catch (...) {
        }
    };
    if (auto started = start_thread("mail-account-validation", std::move(body)); !started)
        return host::Error{started.error()};
    return SetupVerification{std::move(editing), std::move(settings), std::move(receiver),
                             std::move(cancel)};
}

host::Result<SetupDiscovery> start_discovery(const SetupProbes& probes, StoredConfig form,
                                             QString address, std::optional<QString> editing,
                                             std::function<void()> waker) {
    auto [sender, receiver] = make_channel<std::shared_ptr<const DiscoveryResult>>();
    if (waker) receiver.set_waker(std::move(waker));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto body = [discover = probes.discover, address, cancel, sender = std::move(sender)] {
        try {
            const auto found = discover(address, *cancel);
            sender.send(std::make_shared<const DiscoveryResult>(
                DiscoveryResult{found.has_value(), found.value_or(DiscoveredSettings{})}));
        } catch (...) {
        }
    };
    if (auto started = start_thread("mail-provider-discovery", std::move(body)); !started)
        return host::Error{started.error()};
    return SetupDiscovery{std::move(editing), std::move(form), std::move(address),
                          std::move(receiver), std::move(cancel)};
}

}  // namespace mail
