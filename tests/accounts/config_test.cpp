/*
 * Pins how account settings are stored, filled in, checked and read back from a form. Encoding and
 * decoding are tested as a round trip, and so are the setup form's inputs and the reader of their
 * values, so a field changed on one side must change on the other. Presets and discovered settings
 * both write into a StoredConfig that may already hold typed values, and the tests fix which of
 * those survive. The tests share no state, so each can run alone.
 */
#include "accounts/config.h"

#include <gtest/gtest.h>

using namespace mail;

TEST(AccountSettings, WritesKeysInOrderAndReadsThemBack) {
    StoredConfig config;
    config.display_name = " Ada ";
    config.email = "ada@example.com";
    config.imap_host = "imap.example.com";
    config.smtp_host = "smtp.example.com";
    config.smtp_port = 587;
    config.username = "ada";
    config.auth = AuthKind::OAuth;
    // Set only so that the exact text comparison below would fail if the password ever reached the
    // JSON.
    config.password = "never written";
    const auto value = encode_settings(config, true);
    // Comparing the whole text fixes the key order as well as the values. Port 993 and both TLS
    // flags are not set above, so they also show that defaults are written out.
    EXPECT_EQ(value.dump(),
              R"({"display_name":" Ada ","email":"ada@example.com","imap_host":"imap.example.com",)"
              R"("imap_port":993,"imap_tls":true,"smtp_host":"smtp.example.com","smtp_port":587,)"
              R"("smtp_tls":true,"username":"ada","auth":"OAuth","collapsed":true})");
    auto decoded = decode_settings_text(QByteArray::fromStdString(value.dump()));
    ASSERT_TRUE(decoded);
    // The decoded config can't hold a password, since none was encoded, so the expected one is
    // emptied before comparing.
    config.password.clear();
    EXPECT_EQ(decoded.value().config, config);
    EXPECT_TRUE(decoded.value().collapsed);
}

TEST(AccountSettings, RefusesWhatItCannotTrust) {
    // Every required field but no braces, so a case can append one more key. "auth" and
    // "collapsed" are left out because they are optional.
    const std::string base =
        R"("display_name":"","email":"a@b","imap_host":"h","imap_port":993,"imap_tls":true,)"
        R"("smtp_host":"s","smtp_port":465,"smtp_tls":true,"username":"u")";
    // Each text is paired with a fragment its error must contain; nullptr means that only the
    // refusal is checked.
    const std::pair<std::string, const char*> cases[] = {
        {"{" + base + R"(,"email":"x@y"})", "duplicate field `email`"},
        {"{" + base + R"(,"auth":"Kerberos"})", "unknown variant `Kerberos`"},
        {R"({"email":"a@b"})", "missing field"},
        {"{" + base + R"(,"imap_port":70000})", nullptr},  // duplicate, reported first
        {"[1,2]", "must be an object"},
        {"{\"email\":", "not valid JSON"},
    };
    for (const auto& [text, expected] : cases) {
        auto decoded = decode_settings_text(QByteArray::fromStdString(text));
        ASSERT_FALSE(decoded) << text;
        if (expected) {
            EXPECT_TRUE(decoded.error().contains(expected)) << decoded.error().toStdString();
        }
    }
    // Missing "auth" and "collapsed" have defaults; unknown keys are ignored.
    auto lenient = decode_settings_text(QByteArray::fromStdString("{" + base + R"(,"extra":1})"));
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient.value().config.auth, AuthKind::Password);
    EXPECT_FALSE(lenient.value().collapsed);
}

TEST(AccountRecord, IdsLabelsAndLoginNames) {
    StoredConfig config;
    EXPECT_EQ(new_account_record("account-kept", config).id, "account-kept");
    // An empty id asks for a generated one: the 8-character prefix plus 36 more, 44 in all. Two
    // calls must not give the same id.
    const QString fresh = new_account_record("", config).id;
    EXPECT_TRUE(fresh.startsWith("account-"));
    EXPECT_EQ(fresh.size(), QString("account-").size() + 36);
    EXPECT_NE(fresh, new_account_record("", config).id);

    AccountRecord record;
    // The label falls back from display name to email to a fixed text, so the fields are filled in
    // from the last choice to the first.
    EXPECT_EQ(account_label(record), "New account");
    record.config.email = "me@x";
    EXPECT_EQ(account_label(record), "me@x");
    record.config.display_name = "Me";
    EXPECT_EQ(account_label(record), "Me");

    EXPECT_EQ(login_name(record.config), "me@x");
    // A user name of spaces counts as blank, so the address is still used to sign in.
    record.config.username = "  ";
    EXPECT_EQ(login_name(record.config), "me@x");
    record.config.username = "login";
    EXPECT_EQ(login_name(record.config), "login");
}

TEST(AccountConfig, DefaultsAreABlankForm) {
    const StoredConfig config;
    EXPECT_EQ(config.imap_port, 993);
    EXPECT_TRUE(config.imap_tls);
    EXPECT_EQ(config.smtp_port, 465);
    EXPECT_TRUE(config.smtp_tls);
    EXPECT_EQ(config.auth, AuthKind::Password);
    EXPECT_TRUE(config.email.isEmpty());
}

TEST(AccountConfig, ProviderPresets) {
    StoredConfig config;
    config.email = "no-at-sign";
    config.imap_host = "kept";
    // Without an @ there is no domain to work from, so the copy proves that nothing was changed,
    // not even the host already typed.
    const StoredConfig before = config;
    EXPECT_FALSE(apply_provider_preset(config));
    EXPECT_EQ(config, before);
    // ASSERT rather than EXPECT, because the next line indexes the result. The kept IMAP host and
    // the default ports pass.
    ASSERT_EQ(validate_config(config).size(), 3u);  // email, SMTP host, user name
    EXPECT_EQ(validate_config(config)[0], (FieldProblem{"email", "Enter a valid email address"}));

    config = {};
    // Mixed case shows that the domain is matched without regard to case, while the user name
    // keeps the address exactly as typed.
    config.email = "Ada@GMail.COM";
    // Wrong ports and a cleared TLS flag show that a known provider overwrites them instead of
    // only filling gaps.
    config.imap_port = 1;
    config.smtp_port = 2;
    config.imap_tls = false;
    EXPECT_TRUE(apply_provider_preset(config));
    EXPECT_EQ(config.display_name, "Ada");
    EXPECT_EQ(config.username, "Ada@GMail.COM");
    EXPECT_EQ(config.imap_host, "imap.gmail.com");
    EXPECT_EQ(config.smtp_host, "smtp.gmail.com");
    EXPECT_EQ(config.imap_port, 993);
    EXPECT_EQ(config.smtp_port, 587);
    EXPECT_TRUE(config.imap_tls && config.smtp_tls);

    const std::pair<const char*, const char*> known[] = {
        {"a@googlemail.com", "imap.gmail.com"},     {"a@outlook.com", "outlook.office365.com"},
        {"a@hotmail.com", "outlook.office365.com"}, {"a@live.com", "outlook.office365.com"},
        {"a@yahoo.com", "imap.mail.yahoo.com"},     {"a@icloud.com", "imap.mail.me.com"},
        {"a@me.com", "imap.mail.me.com"},           {"a@proton.me", "127.0.0.1"},
        {"a@protonmail.com", "127.0.0.1"},
    };
    // Port 587 differs from the default 465, so it can only have come from the preset. A fresh
    // config for each address keeps one result from hiding a failure in the next.
    for (const auto& [email, host] : known) {
        StoredConfig c;
        c.email = email;
        EXPECT_TRUE(apply_provider_preset(c)) << email;
        EXPECT_EQ(c.imap_host, host) << email;
        EXPECT_EQ(c.smtp_port, 587) << email;
    }

    StoredConfig other;
    other.email = "bob@Example.ORG";
    other.display_name = "Bob B.";
    other.username = " ";
    other.imap_host = "typed.example.org";
    other.smtp_port = 25;
    // False means that the provider is unknown, not that nothing changed. Hosts are still guessed
    // from the lowercased domain, so Example.ORG gives imap.example.org, and the typed host and
    // port 25 are replaced.
    EXPECT_FALSE(apply_provider_preset(other));
    EXPECT_EQ(other.imap_host, "imap.example.org");
    EXPECT_EQ(other.smtp_host, "smtp.example.org");
    EXPECT_EQ(other.imap_port, 993);
    EXPECT_EQ(other.smtp_port, 465);
    EXPECT_EQ(other.display_name, "Bob B.");
    EXPECT_EQ(other.username, " ");  // only an exactly empty user name is filled
}

TEST(AccountConfig, DiscoveredSettings) {
    StoredConfig config;
    config.email = "a@x";
    config.username = "user";
    config.password = "secret";
    config.auth = AuthKind::OAuth;
    config.display_name = "  ";
    DiscoveredSettings found{"imap.x", "smtp.x", "Example Mail", 0, 2525, false, true, false};
    // Hosts, ports and TLS flags are copied as found, even port 0, which is left for
    // validate_config to report. The address, user name and password stay the user's own.
    apply_discovered_settings(config, found);
    // Settings found without OAuth support don't turn off a choice already made.
    EXPECT_EQ(config.auth, AuthKind::OAuth);
    // A display name of spaces counts as blank and takes the provider's name; a real one, as in
    // the next case, is kept.
    EXPECT_EQ(config.display_name, "Example Mail");
    EXPECT_EQ(config.imap_host, "imap.x");
    EXPECT_EQ(config.imap_port, 0);
    EXPECT_FALSE(config.imap_tls);
    EXPECT_EQ(config.smtp_port, 2525);
    EXPECT_TRUE(config.smtp_tls);
    EXPECT_EQ(config.email, "a@x");
    EXPECT_EQ(config.username, "user");
    EXPECT_EQ(config.password, "secret");

    StoredConfig named;
    named.display_name = "Mine";
    found.oauth_supported = true;
    apply_discovered_settings(named, found);
    EXPECT_EQ(named.auth, AuthKind::OAuth);
    EXPECT_EQ(named.display_name, "Mine");
    // The provider name is optional, and without it a blank display name stays empty.
    found.provider_name.reset();
    StoredConfig blank;
    apply_discovered_settings(blank, found);
    EXPECT_TRUE(blank.display_name.isEmpty());
}

TEST(AccountConfig, ValidationReportsEveryFieldInOrder) {
    // Values go by position, in the order of setup_form_inputs: display name, email, user name,
    // password, then host and port for IMAP and for SMTP.
    std::array<QString, kFormInputCount> values = {"", "a@x", "   ", "pw", " ", "0", "\t", "0"};
    const StoredConfig config = read_setup_form(values, true, true, AuthKind::Password);
    // Problems come back with hosts first, then user name, then ports, which is not the form's
    // order. Blank text counts as missing, and "0" is kept as a number, so it is reported instead
    // of becoming the default.
    EXPECT_EQ(validate_config(config),
              (std::vector<FieldProblem>{{"imap_host", "IMAP host is required"},
                                         {"smtp_host", "SMTP host is required"},
                                         {"username", "Username is required"},
                                         {"imap_port", "Port must be 1-65535"},
                                         {"smtp_port", "Port must be 1-65535"}}));
    EXPECT_EQ(login_name(config), "a@x");  // a blank user name signs in with the address

    // The smallest config that passes: ports come from the defaults, and an empty display name or
    // password is not a problem here.
    StoredConfig good;
    good.email = "a@x";
    good.imap_host = "i";
    good.smtp_host = "s";
    good.username = "u";
    EXPECT_TRUE(validate_config(good).empty());
}

TEST(AccountConfig, SetupFormInputsAndReadingThemBack) {
    StoredConfig config;
    config.display_name = "Ada";
    config.email = "ada@x";
    config.username = "ada";
    config.password = "pw";
    config.imap_host = "imap.x";
    config.smtp_host = "smtp.x";
    config.smtp_port = 587;
    const auto inputs = setup_form_inputs(config);
    EXPECT_EQ(inputs[0], (FormInput{"display_name", "Ada", "Your name", InputKind::Name, false}));
    EXPECT_EQ(inputs[2].placeholder, "Usually your email");
    EXPECT_EQ(inputs[3],
              (FormInput{"password", "pw", "Account password", InputKind::Password, true}));
    EXPECT_EQ(inputs[5], (FormInput{"imap_port", "993", std::nullopt, InputKind::Number, false}));
    EXPECT_EQ(inputs[7].initial, "587");
    EXPECT_EQ(inputs[4].kind, InputKind::Host);
    EXPECT_TRUE(inputs[1].placeholder->contains('@'));

    std::array<QString, kFormInputCount> values;
    // Submitting the form untouched must give back the same config, including ports that travel as
    // text.
    for (std::size_t i = 0; i < kFormInputCount; ++i)
        values[i] = inputs[i].initial;
    EXPECT_EQ(read_setup_form(values, true, true, AuthKind::Password), config);

    values[5] = " abc ";
    values[7] = "70000";
    // "abc" is no number and 70000 is above 65535, so both ports fall back to the defaults, not to
    // the earlier 587. With OAuth the password is dropped, although values[3] still holds "pw".
    StoredConfig oauth = read_setup_form(values, false, true, AuthKind::OAuth);
    EXPECT_EQ(oauth.imap_port, 993);
    EXPECT_EQ(oauth.smtp_port, 465);
    EXPECT_TRUE(oauth.password.isEmpty());
    EXPECT_FALSE(oauth.imap_tls);
    EXPECT_EQ(oauth.auth, AuthKind::OAuth);
    // Spaces around a number and a leading plus sign are accepted.
    values[5] = " 143 ";
    values[7] = "+25";
    StoredConfig typed = read_setup_form(values, true, false, AuthKind::Password);
    EXPECT_EQ(typed.imap_port, 143);
    EXPECT_EQ(typed.smtp_port, 25);
    EXPECT_FALSE(typed.smtp_tls);
}

TEST(AccountSettings, HostileTextIsRefused) {
    // Deep nesting, broken UTF-8 and a huge value come first. The rest are complete records with
    // one wrong value each; a null "auth" is refused, though a missing one has a default.
    const std::string cases[] = {
        std::string(10000, '{'),
        "{\"display_name\":\"\xc3\x28\"}",
        std::string("{\"email\":\"") + std::string(1 << 20, 'a') + "\"}",
        R"({"display_name":1,"email":"a@b","imap_host":"h","imap_port":993,"imap_tls":true,"smtp_host":"s","smtp_port":465,"smtp_tls":true,"username":"u"})",
        R"({"display_name":"","email":"a@b","imap_host":"h","imap_port":-1,"imap_tls":true,"smtp_host":"s","smtp_port":465,"smtp_tls":true,"username":"u"})",
        R"({"display_name":"","email":"a@b","imap_host":"h","imap_port":993.5,"imap_tls":true,"smtp_host":"s","smtp_port":465,"smtp_tls":true,"username":"u"})",
        R"({"display_name":"","email":"a@b","imap_host":"h","imap_port":993,"imap_tls":"yes","smtp_host":"s","smtp_port":465,"smtp_tls":true,"username":"u"})",
        R"({"display_name":"","email":"a@b","imap_host":"h","imap_port":993,"imap_tls":true,"smtp_host":"s","smtp_port":465,"smtp_tls":true,"username":"u","auth":null})",
        R"({"display_name":"","email":"a@b","imap_host":"h","imap_port":993,"imap_tls":true,"smtp_host":"s","smtp_port":465,"smtp_tls":true,"username":"u","collapsed":1})",
    };
    for (const auto& text : cases) {
        auto decoded = decode_settings_text(QByteArray::fromStdString(text));
        EXPECT_FALSE(decoded) << text.substr(0, 80);
        // EXPECT_FALSE doesn't stop the test, so error() is read only when decoding did fail.
        if (!decoded) {
            EXPECT_FALSE(decoded.error().isEmpty());
        }
    }
}
