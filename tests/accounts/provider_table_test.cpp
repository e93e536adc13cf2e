// The built-in knowledge of well-known providers: domains, MX host names,
// their settings, and the MX answers of DNS-over-HTTPS resolvers.
#include <gtest/gtest.h>

#include "accounts/discovery.h"
#include "accounts/discovery_detail.h"

using namespace mail;

// Checks the offline side of provider discovery, mostly with tables of inputs and expected
// answers. Domains and MX host names map to a provider, and domains also map to server settings;
// the account preset is then compared with those settings. The MX parser gets resolver answers as
// literal JSON, and discovery itself is called only where it must finish without a request. The
// tests share no state, so a row can be added to one without affecting the others.
TEST(ProviderTable, DomainsByFirstLabelAndOffice365Tenants) {
    // Apart from onmicrosoft.com tenants, the first label decides: hotmail.co.uk matches through
    // hotmail, while mail.gmail.com starts with mail and does not. Tenants match by suffix, and
    // the dot before onmicrosoft.com is required. Case is ignored.
    const struct {
        const char* domain;
        std::optional<KnownProvider> provider;
    } cases[] = {
        {"GMail.com", KnownProvider::Google},
        {"googlemail.com", KnownProvider::Google},
        {"gmail", KnownProvider::Google},
        {"hotmail.co.uk", KnownProvider::Microsoft},
        {"msn.com", KnownProvider::Microsoft},
        {"live.nl", KnownProvider::Microsoft},
        {"contoso.onmicrosoft.com", KnownProvider::Microsoft},
        {"ymail.com", KnownProvider::Yahoo},
        {"rocketmail.com", KnownProvider::Yahoo},
        {"fastmail.com", KnownProvider::Fastmail},
        {"me.com", KnownProvider::ICloud},
        {"Mac.com", KnownProvider::ICloud},
        {"icloud.com", KnownProvider::ICloud},
        {"example.org", std::nullopt},
        {"mygmail.com", std::nullopt},
        {"gmail-backup.com", std::nullopt},
        {"mail.gmail.com", std::nullopt},
        {"contosoonmicrosoft.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(provider_from_domain(c.domain), c.provider) << c.domain;
}

TEST(ProviderTable, MxHostsByWholeLabelSuffix) {
    // Case and trailing dots, even two, are ignored. The suffix must begin at a label boundary:
    // mail.acme.com ends in the characters me.com, but its label is acme, so it matches nothing.
    const struct {
        const char* host;
        std::optional<KnownProvider> provider;
    } cases[] = {
        {"ASPMX.L.GOOGLE.COM.", KnownProvider::Google},
        {"alt1.gmail-smtp-in.l.google.com", KnownProvider::Google},
        {"mx.googlemail.com", KnownProvider::Google},
        {"contoso-com.mail.protection.outlook.com", KnownProvider::Microsoft},
        {"mx.office365.com", KnownProvider::Microsoft},
        {"mta5.am0.yahoodns.net", KnownProvider::Yahoo},
        {"in1-smtp.messagingengine.com..", KnownProvider::Fastmail},
        {"mx01.mail.icloud.com.", KnownProvider::ICloud},
        {"me.com", KnownProvider::ICloud},
        // Plain tails of a longer label are other people's servers.
        {"mail.acme.com", std::nullopt},
        {"notgoogle.com", std::nullopt},
        {"mx.myoutlook.com", std::nullopt},
        {"mx.example.org", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(provider_from_mx_host(c.host), c.provider) << c.host;
}

TEST(ProviderTable, KnownSettingsWithoutNetwork) {
    const struct {
        const char* domain;
        const char* imap_host;
        std::uint16_t imap_port;
        const char* smtp_host;
        std::uint16_t smtp_port;
        // Expected to be true only for the Google and Microsoft rows.
        bool oauth;
    } cases[] = {
        {"gmail.com", "imap.gmail.com", 993, "smtp.gmail.com", 465, true},
        {"outlook.com", "outlook.office365.com", 993, "smtp.office365.com", 587, true},
        {"yahoo.co.jp", "imap.mail.yahoo.com", 993, "smtp.mail.yahoo.com", 465, false},
        {"fastmail.fm", "imap.fastmail.com", 993, "smtp.fastmail.com", 465, false},
        {"me.example", "imap.mail.me.com", 993, "smtp.mail.me.com", 587, false},
        {"gmx.de", "imap.gmx.net", 993, "mail.gmx.net", 587, false},
        {"GMX.at", "imap.gmx.net", 993, "mail.gmx.net", 587, false},
        {"web.de", "imap.web.de", 993, "smtp.web.de", 587, false},
        {"mail.com", "imap.mail.com", 993, "smtp.mail.com", 587, false},
        {"zoho.eu", "imap.zoho.com", 993, "smtp.zoho.com", 465, false},
        {"aol.com", "imap.aol.com", 993, "smtp.aol.com", 465, false},
        {"proton.me", "127.0.0.1", 1143, "127.0.0.1", 1025, false},
        {"protonmail.ch", "127.0.0.1", 1143, "127.0.0.1", 1025, false},
        {"pm.me", "127.0.0.1", 1143, "127.0.0.1", 1025, false},
    };
    for (const auto& c : cases) {
        const auto found = known_provider_settings(c.domain);
        // Guards the dereferences below; a failure here ends the test, so later rows go unchecked.
        ASSERT_TRUE(found) << c.domain;
        EXPECT_EQ(found->imap_host, c.imap_host) << c.domain;
        EXPECT_EQ(found->imap_port, c.imap_port) << c.domain;
        EXPECT_EQ(found->smtp_host, c.smtp_host) << c.domain;
        EXPECT_EQ(found->smtp_port, c.smtp_port) << c.domain;
        EXPECT_EQ(found->oauth_supported, c.oauth) << c.domain;
        // Both flags are expected on every row, including those with port 587 and the loopback
        // ones.
        EXPECT_TRUE(found->imap_tls && found->smtp_tls) << c.domain;
        // Answers from the table carry no display name, so a caller cannot rely on one being set.
        EXPECT_FALSE(found->provider_name) << c.domain;
        EXPECT_FALSE(found->unencrypted_offered) << c.domain;
    }
    // "web" and "mail" name these providers only at their exact domains.
    for (const char* unknown : {"web.example", "mail.example.org", "example.org", "webde.de", ""})
        EXPECT_FALSE(known_provider_settings(unknown)) << unknown;
}

TEST(ProviderTable, PresetTakesItsServersFromTheTable) {
    for (const char* email :
         {"a@gmail.com", "a@live.com", "a@yahoo.com", "a@me.com", "a@proton.me"}) {
        StoredConfig config;
        config.email = email;
        ASSERT_TRUE(apply_provider_preset(config)) << email;
        // Drops the leading "a@", so every address in the list must keep a one-letter local part.
        const auto known = known_provider_settings(QString(email).mid(2));
        ASSERT_TRUE(known) << email;
        EXPECT_EQ(config.imap_host, known->imap_host) << email;
        EXPECT_EQ(config.smtp_host, known->smtp_host) << email;
        // The preset's own ports, whatever the table says.
        EXPECT_EQ(config.imap_port, 993) << email;
        EXPECT_EQ(config.smtp_port, 587) << email;
    }
    // A domain the table knows by label but the preset does not list.
    StoredConfig other;
    other.email = "a@gmx.de";
    EXPECT_FALSE(apply_provider_preset(other));
    // Even when the preset declines, the IMAP host is filled in as "imap." plus the domain. The
    // table's own answer for gmx.de would be imap.gmx.net.
    EXPECT_EQ(other.imap_host, "imap.gmx.de");
}

TEST(MxAnswer, HostsOfMxRecordsByPreference) {
    const struct {
        const char* name;
        const char* json;
        // Order matters: 5 comes before 20, and the two hosts at 20 keep the order of the answer.
        // Names keep their trailing dot.
        std::vector<QString> hosts;
    } cases[] = {
        {"sorted by preference, other types skipped",
         R"({"Status":0,"Answer":[{"type":5,"data":"1 cname.example."},
            {"type":15,"data":"20 b.example."},{"type":15,"data":" 5  a.example. "},
            {"type":15,"data":"20 c.example."}]})",
         {"a.example.", "b.example.", "c.example."}},
        {"records that do not read PREFERENCE HOST",
         R"({"Answer":[{"type":15,"data":"mx.example."},{"type":15,"data":"10"},
            {"type":15,"data":"-1 neg.example."},{"type":15,"data":"99999 big.example."},
            {"type":"15","data":"1 text-type.example."},{"type":15,"data":7},
            {"type":15},{"type":15,"data":"3 ok.example."}]})",
         {"ok.example."}},
        {"no answer section", R"({"Status":3})", {}},
        {"answer that is not a list", R"({"Answer":{"type":15}})", {}},
        {"not JSON", "<html>500</html>", {}},
        {"nested beyond reason", nullptr, {}},
    };
    for (const auto& c : cases) {
        // A null json stands for a generated document of 100000 nested arrays, too long to write
        // in the table. It must yield no hosts instead of exhausting the stack.
        const QByteArray json =
            c.json ? QByteArray(c.json) : QByteArray(100000, '[') + QByteArray(100000, ']');
        // Bad records are skipped one by one, so the good one at the end still counts. A
        // preference must fit 16 bits, which rules out -1 and 99999, and the type must be the
        // number 15, not text.
        EXPECT_EQ(mx_hosts_by_preference(json), c.hosts) << c.name;
    }
}

TEST(DiscoverProvider, NoAtSignOrCancelledBeforeStartIsNoneWithoutNetwork) {
    // Endpoints nobody listens on: any request would fail, but none is made,
    // so a known domain is not looked up either.
    DiscoveryEndpoints nowhere;
    nowhere.autoconfig_templates = {"https://127.0.0.1:1/{domain}"};
    // The cancel flag is passed by reference; this one stays false for the whole test.
    const std::atomic<bool> idle{false};
    // Without an at sign the input is not an address, so there is no answer even though the table
    // knows gmail.com.
    EXPECT_FALSE(discover_provider("gmail.com", idle, nowhere));
    const std::atomic<bool> cancelled{true};
    // Cancellation is checked before the table, which would otherwise have answered for this
    // address.
    EXPECT_FALSE(discover_provider("ada@gmail.com", cancelled, nowhere));
    // A domain that could change the request is never sent, but the table
    // still answers for it.
    EXPECT_TRUE(discover_provider("ada@gmail.com/x?y", idle, nowhere));
    // The first label of gmail.com/x?y is still gmail, which is enough for the table. Here it is
    // example, which the table does not know, and since no request may be made, nothing is found.
    EXPECT_FALSE(discover_provider("ada@example.org#frag", idle, nowhere));
}
