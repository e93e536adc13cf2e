// OAuth sign-in end to end against the HTTPS peer with a scripted browser, and
// credential resolution with refresh through the keyring.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <thread>

#include "accounts/credentials.h"
#include "accounts/oauth_flow.h"

using namespace mail;

namespace {

// Covers OAuth from plain token and URL helpers up to sign-in and credential resolution. The first
// two tests need no peer; the others take their port from the environment and skip when it is
// missing. For a sign-in, the flow hands its authorization URL to a ScriptedBrowser, which calls
// back on the loopback listener from its own thread while the flow waits, then keeps the replies.
// The credential test passes its state from step to step through a saved vault, so the order of
// its steps matters.
bool have_https() {
    return !qEnvironmentVariable("MAIL_TEST_HTTPS_PORT").isEmpty();
}

// ScriptedBrowser only parses the query of the authorize URL and never requests it, so no page has
// to exist there.
OAuthEndpoints local_endpoints() {
    const QString base = "https://localhost:" + qEnvironmentVariable("MAIL_TEST_HTTPS_PORT");
    return {QUrl(base + "/authorize"), QUrl(base + "/token"), "mail", {{"prompt", "consent"}}};
}

// The result is unwrapped without a check, so call this only after the have_https() skip, with a
// CA file that loads.
host::net::TlsSettings trusted() {
    return host::net::load_tls_settings({qEnvironmentVariable("MAIL_TEST_HTTPS_CA_FILE")}).value();
}

// Follows the redirect the way a browser would, with the paths and queries a
// test chooses; what the listener answered is kept for the test to read.
struct ScriptedBrowser {
    // Receives the query of the authorization URL, so a case can echo its state and
    // code_challenge. The returned paths are requested in order, each on a new connection.
    std::function<QStringList(const QUrlQuery& auth)> targets;
    // Assigning to a thread that is still joinable terminates the program, so the opener may run
    // only once per browser.
    std::thread thread;
    // Filled by the thread without a lock; read it only after joining.
    QByteArrayList pages;
    // Destroying a joinable std::thread terminates the program, so the join must also happen when
    // a test returns early.
    ~ScriptedBrowser() {
        if (thread.joinable()) thread.join();
    }
    // The returned function captures this, so the browser must outlive every context that holds
    // it.
    OpenUrl open() {
        return [this](const QUrl& url) {
            const QUrlQuery auth(url);
            // The redirect is a URL packed inside a query value, so it is decoded before being
            // parsed again for its port.
            const QUrl redirect(auth.queryItemValue("redirect_uri", QUrl::FullyDecoded));
            const QStringList paths = targets(auth);
            // Each request blocks until it is answered, so the requests run apart and the opener
            // returns at once. The captures are copies because url belongs to the caller.
            thread = std::thread([this, redirect, paths] {
                for (const QString& path : paths) {
                    QTcpSocket socket;
                    socket.connectToHost("127.0.0.1", redirect.port());
                    if (!socket.waitForConnected(2000)) return;
                    socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
                    QByteArray page;
                    // Reads until the listener closes the connection or two seconds pass without
                    // data. There is no event loop on this thread, hence the blocking waits.
                    while (socket.waitForReadyRead(2000))
                        page += socket.readAll();
                    pages << page;
                }
            });
            return host::ok_status();
        };
    }
};

}  // namespace

TEST(OAuthTokens, ParseExpireAndStore) {
    auto t = parse_token_response(R"({"access_token":"a","expires_in":3600,"x":1})");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->refresh_token, "");
    EXPECT_GT(t->obtained_at, 0u);
    EXPECT_FALSE(token_expired(*t, t->obtained_at));
    // 3540 is 60 seconds short of the 3600-second lifetime, so a token already counts as expired a
    // minute before its real end.
    EXPECT_TRUE(token_expired(*t, t->obtained_at + 3540));
    EXPECT_TRUE(token_expired({"a", "", 0, 100}, 0));
    // The sum of lifetime and start time does not fit in 64 bits here; a wrapped result must not
    // make the token look fresh.
    EXPECT_TRUE(token_expired({"a", "", UINT64_MAX, UINT64_MAX}, UINT64_MAX));
    EXPECT_FALSE(parse_token_response(R"({"access_token":""})"));
    EXPECT_FALSE(parse_token_response("not json"));
    const OAuthTokens stored{"a", "r", 5, 6};
    // The comparison is on the dumped text, so it fixes the order of the keys as well as their
    // values.
    EXPECT_EQ(token_secret(stored).document->dump(),
              R"({"access_token":"a","refresh_token":"r","expires_in":5,"obtained_at":6})");
    EXPECT_EQ(tokens_from_secret(token_secret(stored)), stored);
    EXPECT_FALSE(tokens_from_secret({"password", std::nullopt}));
    EXPECT_EQ(oauth_provider_for_address("GMail.com"), OAuthProvider::Google);
    EXPECT_EQ(oauth_provider_for_address("msn.com"), OAuthProvider::Microsoft);
    EXPECT_FALSE(oauth_provider_for_address("example.org"));
}

TEST(OAuthFlow, AuthorizationRequestAndPkce) {
    const PkcePair pkce = make_pkce();
    // 32 bytes give 43 characters in unpadded base64url (256 bits / 6, rounded up); the 22 of the
    // state correspond to 16 bytes.
    EXPECT_EQ(pkce.verifier.size(), 43);
    EXPECT_EQ(pkce.challenge.size(), 43);
    EXPECT_EQ(make_state().size(), 22);
    const QUrl url = authorization_url(oauth_endpoints(OAuthProvider::Google), "cid",
                                       "http://127.0.0.1:5/oauth", pkce, "st", "a@gmail.com");
    // Comparing the whole list, rather than looking keys up, also catches duplicates, extras and a
    // changed order.
    const QStringList keys = [&] {
        QStringList k;
        for (const auto& item : QUrlQuery(url).queryItems())
            k << item.first;
        return k;
    }();
    EXPECT_EQ(keys, QStringList({"client_id", "response_type", "redirect_uri", "scope",
                                 "code_challenge", "code_challenge_method", "state", "access_type",
                                 "prompt", "login_hint"}));
    EXPECT_EQ(url.host(), "accounts.google.com");
}

TEST(OAuthFlow, SignInAgainstLocalPeer) {
    if (!have_https()) GTEST_SKIP() << "no HTTPS peer (run ./test.sh)";
    struct Case {
        const char* name;
        std::function<QStringList(const QUrlQuery&)> targets;
        QString error;  // empty: success
        const char* last_page;
    };
    // Sends the request's own code_challenge as the code, which ties what reaches the token
    // endpoint to this PKCE pair.
    const auto ok = [](const QUrlQuery& q) {
        return "/oauth?code=" + q.queryItemValue("code_challenge") +
               "&state=" + q.queryItemValue("state");
    };
    const Case cases[] = {
        {"success",
         [&](const QUrlQuery& q) {
             // The stray icon request must get the waiting page and leave the flow listening for
             // the real redirect.
             return QStringList{"/favicon.ico", ok(q)};
         },
         "", "Signed in. You can close this tab and return to Mail."},
        {"mismatch",
         [](const QUrlQuery& q) {
             // The code is the same as in the successful case, so only the wrong state can cause
             // the failure.
             return QStringList{"/oauth?code=" + q.queryItemValue("code_challenge") +
                                "&state=other"};
         },
         "authorization state mismatch (possible CSRF)",
         "Sign-in state mismatch. Please try again from Mail."},
        {"no state", [](const QUrlQuery&) { return QStringList{"/oauth?code=x"}; },
         "authorization state mismatch (possible CSRF)", "state mismatch"},
        {"denied", [](const QUrlQuery&) { return QStringList{"/oauth?error=access_denied"}; },
         "authorization denied: access_denied", "Sign-in failed. You can close this tab."},
        {"timeout", [](const QUrlQuery&) { return QStringList{"/favicon.ico"}; },
         "timed out waiting for the sign-in redirect", "Waiting for sign-in"},
    };
    for (const Case& c : cases) {
        ScriptedBrowser browser;
        browser.targets = c.targets;
        const OAuthContext context{local_endpoints(), trusted(), browser.open()};
        auto tokens = sign_in(context, "client-flow", "a@gmail.com", std::chrono::seconds(2));
        // Joining first makes the last page complete before it is read. The thread is not joinable
        // if the opener was never called.
        if (browser.thread.joinable()) browser.thread.join();
        if (c.error.isEmpty()) {
            ASSERT_TRUE(tokens.ok()) << tokens.error().toStdString();
            EXPECT_EQ(tokens.value().access_token, "access-from-code");
            EXPECT_EQ(tokens.value().refresh_token, "refresh-1");
            ASSERT_EQ(browser.pages.size(), 2);
            EXPECT_TRUE(browser.pages[0].contains("Waiting for sign-in"));
            EXPECT_TRUE(browser.pages[0].startsWith(
                "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"));
        } else {
            ASSERT_FALSE(tokens.ok()) << c.name;
            EXPECT_EQ(tokens.error(), c.error) << c.name;
        }
        ASSERT_FALSE(browser.pages.isEmpty()) << c.name;
        EXPECT_TRUE(browser.pages.last().contains(c.last_page)) << c.name;
    }
}

TEST(OAuthFlow, UntrustedTokenEndpointIsRefused) {
    if (!have_https()) GTEST_SKIP() << "no HTTPS peer (run ./test.sh)";
    // Empty TLS settings leave out the peer's authority, and no opener is needed because the code
    // exchange is called directly.
    const OAuthContext context{local_endpoints(), {}, {}};
    auto r = exchange_code(context, "c", "code", "http://127.0.0.1:1/oauth", "v");
    ASSERT_FALSE(r.ok());
    // Any failure is not enough: the endpoint could also turn down this made-up code, which would
    // mean the connection had been accepted.
    EXPECT_FALSE(r.error().startsWith("token endpoint rejected"));
}

TEST(Credentials, PasswordAndRefreshThroughTheKeyring) {
    if (!have_https() || qEnvironmentVariable("MAIL_TEST_KEYRING").isEmpty()) {
        GTEST_SKIP() << "needs the HTTPS and keyring peers (run ./test.sh)";
    }
    QTemporaryDir dir;
    CredentialEnvironment env{
        [&] { return host::accounts::SecretVault::open_in(dir.path()); },
        [](OAuthProvider) { return local_endpoints(); },
        [](OAuthProvider) { return std::optional<QString>("client-refresh"); }, trusted()};
    StoredConfig config;
    config.email = "someone@gmail.com";
    // A username of blanks counts as missing, so the login falls back to the address.
    config.username = "   ";
    config.password = "pw";
    auto password = resolve_credentials(config, env);
    ASSERT_TRUE(password.ok());
    EXPECT_EQ(std::get<PasswordCredentials>(password.value()).login, "someone@gmail.com");

    config.auth = AuthKind::OAuth;
    EXPECT_EQ(resolve_credentials(config, env).error(), "not signed in (no OAuth token in vault)");
    // Resolution opens a vault of its own, so an entry must be saved to be seen there. A failed
    // ASSERT leaves only this lambda, not the test.
    const auto store = [&](OAuthTokens t) {
        auto vault = env.open_vault();
        vault.put(config.email, token_secret(t));
        ASSERT_TRUE(vault.try_save().ok());
    };
    store({"fresh", "good-1", 3600, unix_seconds_now()});
    EXPECT_EQ(std::get<OAuthCredentials>(resolve_credentials(config, env).value()).access_token,
              "fresh");

    // Zero lifetime and zero start time make the token long expired, which forces a refresh with
    // good-1.
    store({"old", "good-1", 0, 0});
    auto refreshed = resolve_credentials(config, env);
    ASSERT_TRUE(refreshed.ok()) << refreshed.error().toStdString();
    EXPECT_EQ(std::get<OAuthCredentials>(refreshed.value()).access_token,
              "access-refreshed-good-1");
    auto kept = tokens_from_secret(*env.open_vault().get(config.email).value());
    EXPECT_EQ(kept->refresh_token, "good-1");  // the response had none

    store({"old", "bad", 0, 0});
    EXPECT_TRUE(resolve_credentials(config, env).error().startsWith("token refresh rejected: "));
    store({"old", "", 0, 0});
    EXPECT_EQ(resolve_credentials(config, env).error(),
              "access token expired and no refresh token; sign in again");
    // The vault still holds the entry without a refresh token, yet the error names the client ID:
    // that check comes first.
    env.client_id = [](OAuthProvider) { return std::optional<QString>(); };
    EXPECT_EQ(resolve_credentials(config, env).error(),
              "set QUOR_MAIL_GOOGLE_CLIENT_ID to refresh the token");
}
