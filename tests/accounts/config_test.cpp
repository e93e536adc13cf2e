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
    config.password = "never written";
    const auto value = encode_settings(config, true);
    EXPECT_EQ(value.dump(),
              R"({"display_name":" Ada ","email":"ada@example.com","imap_host":"imap.example.com",)"
              R"("imap_port":993,"imap_tls":true,"smtp_host":"smtp.example.com","smtp_port":587,)"
              R"("smtp_tls":true,"username":"ada","auth":"OAuth","collapsed":true})");
    auto decoded = decode_settings_text(QByteArray::fromStdString(value.dump()));
    ASSERT_TRUE(decoded);
    config.password.clear();
    EXPECT_EQ(decoded.value().config, config);
    EXPECT_TRUE(decoded.value().collapsed);
}

TEST(AccountSettings, RefusesWhatItCannotTrust) {
    const std::string base =
        R"("display_name":"","email":"a@b","imap_host":"h","imap_port":993,"imap_tls":true,)"
        R"("smtp_host":"s","smtp_port":465,"smtp_tls":true,"username":"u")";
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
    const QString fresh = new_account_record("", config).id;
    EXPECT_TRUE(fresh.startsWith("account-"));
    EXPECT_EQ(fresh.size(), QString("account-").size() + 36);
    EXPECT_NE(fresh, new_account_record("", config).id);

    AccountRecord record;
    EXPECT_EQ(account_label(record), "New account");
    record.config.email = "me@x";
    EXPECT_EQ(account_label(record), "me@x");
    record.config.display_name = "Me";
    EXPECT_EQ(account_label(record), "Me");

    EXPECT_EQ(login_name(record.config), "me@x");
    record.config.username = "  ";
    EXPECT_EQ(login_name(record.config), "me@x");
    record.config.username = "login";
    EXPECT_EQ(login_name(record.config), "login");
}
