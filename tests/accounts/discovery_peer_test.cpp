// Provider discovery end to end against the HTTPS peer (tests/peers/https):
// autoconfig candidates in order, refusals (insecure redirects, oversized and
// never-ending documents, untrusted certificates), DNS-over-HTTPS MX lookup,
// cancellation, and mailctl discover. Every search runs on a thread of its
// own without an event loop, as the setup sheet runs it.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <thread>

#include "accounts/discovery.h"
#include "host/core/net.h"

using namespace mail;

namespace {

bool have_https() {
    return !qEnvironmentVariable("MAIL_TEST_HTTPS_PORT").isEmpty();
}

QString base() {
    return "https://localhost:" + qEnvironmentVariable("MAIL_TEST_HTTPS_PORT");
}

QString ca_file() {
    return qEnvironmentVariable("MAIL_TEST_HTTPS_CA_FILE");
}

QStringList autoconfig_templates() {
    return {base() + "/ac1/{domain}/mail/config-v1.1.xml?emailaddress={address}",
            base() +
                "/ac2/{domain}/.well-known/autoconfig/mail/config-v1.1.xml?"
                "emailaddress={address}",
            base() + "/ispdb/v1.1/{domain}"};
}

// Resolver paths are named after the test, so each test reads its own log.
DiscoveryEndpoints peer_endpoints(const QString& test) {
    DiscoveryEndpoints endpoints;
    for (const QString& url : autoconfig_templates())
        endpoints.autoconfig_templates.push_back(url);
    endpoints.dns_json_resolvers = {QUrl(base() + "/dns/fail/" + test + "/resolve"),
                                    QUrl(base() + "/dns/ok/" + test + "/dns-query")};
    endpoints.tls = host::net::load_tls_settings({ca_file()}).value();
    endpoints.request_timeout = std::chrono::seconds(5);
    return endpoints;
}

std::optional<DiscoveredSettings> discover_on_thread(const QString& address,
                                                     const DiscoveryEndpoints& endpoints,
                                                     const std::atomic<bool>& cancel) {
    std::optional<DiscoveredSettings> found;
    std::thread worker([&] { found = discover_provider(address, cancel, endpoints); });
    worker.join();
    return found;
}

std::optional<DiscoveredSettings> discover(const QString& address,
                                           const DiscoveryEndpoints& endpoints) {
    const std::atomic<bool> idle{false};
    return discover_on_thread(address, endpoints, idle);
}

// What the peer logged under a domain or resolver path.
QJsonObject peer_log(const QString& key) {
    host::net::HttpOptions options;
    options.tls = host::net::load_tls_settings({ca_file()}).value();
    QUrl url(base() + "/discovery-log");
    url.setQuery("key=" + QUrl::toPercentEncoding(key));
    auto answer = host::net::post_form(url, {}, options);
    return answer ? QJsonDocument::fromJson(answer.value()).object() : QJsonObject();
}

QStringList requests_of(const QString& key) {
    QStringList out;
    for (const QJsonValue& v : peer_log(key)["requests"].toArray())
        out << v.toString();
    return out;
}

// The requests logged under each key while `run` ran, one text per key, so a
// peer that served earlier runs does not confuse the count.
template <class Run>
std::vector<QString> requests_during(const QStringList& keys, Run run) {
    std::vector<qsizetype> before;
    for (const QString& key : keys)
        before.push_back(requests_of(key).size());
    run();
    std::vector<QString> out;
    for (qsizetype i = 0; i < keys.size(); ++i)
        out.push_back(requests_of(keys[i]).mid(before[std::size_t(i)]).join(" | "));
    return out;
}

#define REQUIRE_HTTPS_PEER() \
    if (!have_https()) GTEST_SKIP() << "no HTTPS peer (run ./test.sh)"

}  // namespace

TEST(DiscoveryPeer, FirstCandidateDocumentWithNameAndOAuth) {
    REQUIRE_HTTPS_PEER();
    const auto found = discover("ada@good.test", peer_endpoints("good"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->imap_host, "imap.good.test");
    EXPECT_EQ(found->imap_port, 993);
    EXPECT_EQ(found->smtp_host, "smtp.good.test");
    EXPECT_EQ(found->smtp_port, 587);
    EXPECT_EQ(found->provider_name, QString("Good & Proper Mail"));
    EXPECT_TRUE(found->oauth_supported);
    EXPECT_FALSE(found->unencrypted_offered);
    EXPECT_EQ(requests_of("good.test").last(), "ac1?emailaddress=ada%40good.test");
    EXPECT_EQ(requests_of("good.test:agent").last(), "Mail");
}

TEST(DiscoveryPeer, CandidatesInOrderWithTheAddressEncodedThenResolversInOrder) {
    REQUIRE_HTTPS_PEER();
    const auto seen = requests_during(
        {"order.test", "/dns/fail/order/resolve", "/dns/ok/order/dns-query"},
        [] { EXPECT_FALSE(discover("a+b&c=d@Order.Test", peer_endpoints("order"))); });
    EXPECT_EQ(seen[0],
              "ac1?emailaddress=a%2Bb%26c%3Dd%40Order.Test | "
              "ac2?emailaddress=a%2Bb%26c%3Dd%40Order.Test | ispdb?");
    // The broken resolver was asked first, then the next one.
    EXPECT_EQ(seen[1], "name=order.test&type=MX");
    EXPECT_EQ(seen[2], "name=order.test&type=MX");
}

TEST(DiscoveryPeer, LaterSourcesWhenEarlierOnesGiveNothingUsable) {
    REQUIRE_HTTPS_PEER();
    const struct {
        const char* address;
        const char* imap_host;
    } cases[] = {
        {"a@ispdb.test", "imap.ispdb.test"},         // only Thunderbird's database knows it
        {"a@pop3.test", "imap.pop3-fallback.test"},  // a POP3-only document is no answer
        {"a@large.test", "imap.after-large.test"},   // a 50 MB document is abandoned
        {"a@slow.test", "imap.after-slow.test"},     // a document that never ends times out
        {"a@redirect.test", "imap.good.test"},       // http: refused, https: followed
    };
    DiscoveryEndpoints endpoints = peer_endpoints("later");
    endpoints.request_timeout = std::chrono::seconds(2);
    for (const auto& c : cases) {
        const auto found = discover(c.address, endpoints);
        ASSERT_TRUE(found) << c.address;
        EXPECT_EQ(found->imap_host, c.imap_host) << c.address;
    }
    EXPECT_EQ(peer_log("x")["plain_hits"].toInt(), 0) << "followed a redirect to http:";
    // The peer stops writing once the client has gone; it must not have sent
    // anywhere near the whole document.
    QJsonObject stream;
    for (int i = 0;
         i < 200 && !(stream = peer_log("large.test")["stream"].toObject())["done"].toBool(); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(stream["done"].toBool());
    EXPECT_LT(stream["sent"].toDouble(), 16.0 * 1024 * 1024);
}

TEST(DiscoveryPeer, PlainSocketDocumentKeepsTlsOnAndSaysSo) {
    REQUIRE_HTTPS_PEER();
    const auto found = discover("a@plain.test", peer_endpoints("plain"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->imap_port, 143);
    EXPECT_EQ(found->smtp_port, 25);
    EXPECT_TRUE(found->imap_tls);
    EXPECT_TRUE(found->smtp_tls);
    EXPECT_TRUE(found->unencrypted_offered);
}

TEST(DiscoveryPeer, MxRecordsAfterAFailedResolverFindTheProvider) {
    REQUIRE_HTTPS_PEER();
    std::optional<DiscoveredSettings> found;
    const auto seen = requests_during({"/dns/fail/mx/resolve"},
                                      [&] { found = discover("a@mx.test", peer_endpoints("mx")); });
    ASSERT_TRUE(found);
    // The best-preference exchanger is unknown (mail.acme.com is no iCloud
    // host), so Fastmail's comes next.
    EXPECT_EQ(found->imap_host, "imap.fastmail.com");
    EXPECT_EQ(seen[0], "name=mx.test&type=MX");
}

TEST(DiscoveryPeer, BuiltInTableBeforeAnyResolver) {
    REQUIRE_HTTPS_PEER();
    std::optional<DiscoveredSettings> found;
    const auto seen = requests_during({"gmx.net", "/dns/fail/table/resolve"}, [&] {
        found = discover("a@gmx.net", peer_endpoints("table"));
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->imap_host, "imap.gmx.net");
    EXPECT_EQ(seen[0].count(" | "), 2) << "every autoconfig candidate comes first";
    EXPECT_EQ(seen[1], "");
}

TEST(DiscoveryPeer, UntrustedCertificateIsRefused) {
    REQUIRE_HTTPS_PEER();
    DiscoveryEndpoints endpoints = peer_endpoints("untrusted");
    endpoints.tls =
        host::net::load_tls_settings({qEnvironmentVariable("MAIL_TEST_HTTPS_WRONG_CA_FILE")})
            .value();
    EXPECT_FALSE(discover("a@good.test", endpoints));
    EXPECT_FALSE(discover("a@mx.test", endpoints));
}

TEST(DiscoveryPeer, CancelAndTheOverallLimitEndAStalledSearch) {
    REQUIRE_HTTPS_PEER();
    // Every candidate stalls; were the search to outlast them, the MX answer
    // of stall.test would name Google.
    DiscoveryEndpoints endpoints = peer_endpoints("stall");
    endpoints.request_timeout = std::chrono::seconds(3);
    std::atomic<bool> cancel{false};
    std::optional<DiscoveredSettings> found;
    std::thread worker([&] { found = discover_provider("a@stall.test", cancel, endpoints); });
    QThread::msleep(300);
    cancel = true;
    worker.join();
    EXPECT_FALSE(found) << "the search went on after cancellation";

    endpoints.overall_timeout = std::chrono::milliseconds(500);
    EXPECT_FALSE(discover("a@stall.test", endpoints)) << "the search outlived its overall limit";

    // Without either, the same search does end at Google's exchanger.
    endpoints.overall_timeout = std::chrono::seconds(30);
    endpoints.request_timeout = std::chrono::milliseconds(1500);
    const auto patient = discover("a@stall.test", endpoints);
    ASSERT_TRUE(patient);
    EXPECT_EQ(patient->imap_host, "imap.gmail.com");
}

TEST(DiscoveryPeer, MailctlDiscoverPrintsSettingsOrExitsOne) {
    REQUIRE_HTTPS_PEER();
    auto run = [](const QString& address) {
        QStringList args{"discover", address, "--ca-file", ca_file()};
        for (const QString& url : autoconfig_templates())
            args << "--autoconfig-url" << url;
        args << "--resolver" << base() + "/dns/fail/ctl/resolve"
             << "--resolver" << base() + "/dns/ok/ctl/dns-query";
        QProcess process;
        process.start(QString(MAIL_BINARY_DIR) + "/mailctl", args);
        process.waitForFinished(60000);
        return std::pair{process.exitCode(), process.readAllStandardOutput()};
    };
    const auto [code, out] = run("ada@plain.test");
    EXPECT_EQ(code, 0);
    const QJsonObject json = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(json["imap_host"].toString(), "imap.plain.test");
    EXPECT_EQ(json["smtp_port"].toInt(), 25);
    EXPECT_TRUE(json["imap_tls"].toBool());
    EXPECT_TRUE(json["unencrypted_offered"].toBool());
    EXPECT_TRUE(json["provider_name"].isString());

    EXPECT_EQ(run("ada@order.test").first, 1);
    EXPECT_EQ(run("no-at-sign").first, 1);
}
