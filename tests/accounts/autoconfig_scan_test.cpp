// The autoconfig scan: what it takes from a real-shaped document, and the
// documents it must refuse rather than misread.
#include <gtest/gtest.h>

#include "accounts/discovery.h"

using namespace mail;

namespace {

// Nothing is escaped, so the cases can put entities, comments or broken markup straight into the
// document, and can misspell the element name.
QString server(const QString& element, const QString& type, const QString& body) {
    return "<" + element + " type=\"" + type + "\">" + body + "</" + element + ">";
}

// The default authentication names no OAuth, so oauth_supported stays false unless a case passes
// another value.
QString fields(const QString& host, const QString& port, const QString& socket,
               const QString& auth = "password-cleartext") {
    return "<hostname>" + host + "</hostname><port>" + port + "</port><socketType>" + socket +
           "</socketType><authentication>" + auth + "</authentication>";
}

QString config(const QString& inside) {
    return "<?xml version=\"1.0\"?>\n<clientConfig version=\"1.1\"><emailProvider id=\"x\">" +
           inside + "</emailProvider></clientConfig>\n";
}

// A correct half of a document. Cases that spoil one side pair it with a good other side, so a
// refusal can only come from the spoilt part.
QString imap(const QString& host = "imap.example.com") {
    return server("incomingServer", "imap", fields(host, "993", "SSL"));
}

QString smtp(const QString& host = "smtp.example.com") {
    return server("outgoingServer", "smtp", fields(host, "587", "STARTTLS"));
}

// A document as ISPDB publishes them: comments, several servers, usernames.
const char* const kRealShaped = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE clientConfig>
<clientConfig version="1.1">
  <emailProvider id="example.com">
    <domain>example.com</domain>
    <displayName>Example &amp; Co &#x2014; Mail</displayName>
    <displayShortName>Example</displayShortName>
    <!-- <incomingServer type="imap"><hostname>old.example.com</hostname></incomingServer> -->
    <incomingServer type="pop3">
      <hostname>pop.example.com</hostname>
      <port>995</port>
      <socketType>SSL</socketType>
      <authentication>password-cleartext</authentication>
    </incomingServer>
    <incomingServer type='imap'>
      <hostname>
        imap.example.com
      </hostname>
      <port> 993 </port>
      <socketType>SSL</socketType>
      <authentication>OAuth2</authentication>
      <authentication>password-cleartext</authentication>
      <username>%EMAILADDRESS%</username>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.example.com</hostname>
      <port>465</port>
      <socketType>SSL</socketType>
      <authentication>password-cleartext</authentication>
    </outgoingServer>
    <documentation url="https://example.com/help"><descr lang="en">Help</descr></documentation>
  </emailProvider>
  <oAuth2><issuer>example.com</issuer></oAuth2>
</clientConfig>
)";

}  // namespace

// The document has traps around the right answer: an IMAP server inside a comment, a POP3 server
// first, single-quoted attributes and line breaks around the host name. Reading it wrongly would
// give old.example.com, pop.example.com or untrimmed text.
TEST(AutoconfigScan, ReadsTheFirstImapAndSmtpServersOfARealShapedDocument) {
    const auto found = parse_autoconfig(kRealShaped);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->imap_host, "imap.example.com");
    EXPECT_EQ(found->imap_port, 993);
    EXPECT_EQ(found->smtp_host, "smtp.example.com");
    EXPECT_EQ(found->smtp_port, 465);
    EXPECT_TRUE(found->imap_tls && found->smtp_tls);
    EXPECT_FALSE(found->unencrypted_offered);
    // The IMAP server lists OAuth2 and then a cleartext password; one OAuth2 entry among several
    // is enough.
    EXPECT_TRUE(found->oauth_supported);
    // Both the named entity and the hexadecimal one are decoded.
    EXPECT_EQ(found->provider_name, QString("Example & Co \u2014 Mail"));
}

TEST(AutoconfigScan, FieldValuesAsTheSetupFormNeedsThem) {
    struct Case {
        const char* name;
        QString document;
        std::uint16_t imap_port, smtp_port;
        bool unencrypted, oauth;
    };
    // Each row has two usable hosts, so a result is due even where ports or socket types are bad.
    // 70000 does not fit in 16 bits and must read as 0, where plain narrowing would give 70000 -
    // 65536 = 4464. A missing or blank socket type counts as no encryption offered, and one such
    // side is enough.
    const Case cases[] = {
        {"ports missing read as 0",
         config(server("incomingServer", "imap", "<hostname>i.x</hostname>") +
                server("outgoingServer", "smtp", "<hostname>s.x</hostname>")),
         0, 0, true, false},
        {"unreadable ports read as 0",
         config(server("incomingServer", "imap", fields("i.x", "abc", "SSL")) +
                server("outgoingServer", "smtp", fields("s.x", "70000", "SSL"))),
         0, 0, false, false},
        {"lower-case plain is still plain",
         config(server("incomingServer", "imap", fields("i.x", "143", "plain")) + smtp()), 143, 587,
         true, false},
        {"NONE on the outgoing side",
         config(imap() + server("outgoingServer", "smtp", fields("s.x", "25", "NONE"))), 993, 25,
         true, false},
        {"an empty socket type offers no encryption",
         config(server("incomingServer", "imap", fields("i.x", "993", " ")) + smtp()), 993, 587,
         true, false},
        {"OAuth named by the outgoing server",
         config(imap() + server("outgoingServer", "smtp", fields("s.x", "465", "SSL", "OAUTH2"))),
         993, 465, false, true},
        {"STARTTLS is encryption",
         config(server("incomingServer", "imap", fields("i.x", "143", "starttls")) + smtp()), 143,
         587, false, false},
    };
    for (const Case& c : cases) {
        const auto found = parse_autoconfig(c.document);
        // The row's name is streamed out because the checks are shared. A missing result ends the
        // whole test here, as the lines below dereference it.
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->imap_port, c.imap_port) << c.name;
        EXPECT_EQ(found->smtp_port, c.smtp_port) << c.name;
        EXPECT_EQ(found->unencrypted_offered, c.unencrypted) << c.name;
        EXPECT_EQ(found->oauth_supported, c.oauth) << c.name;
        // A document can warn, never switch encryption off.
        EXPECT_TRUE(found->imap_tls && found->smtp_tls) << c.name;
    }
}

TEST(AutoconfigScan, DocumentsThatGiveNoResultRatherThanAWrongOne) {
    // Forty wrappers go past the nesting limit, while the twenty at the end of this test do not.
    // The two documents differ only in that count.
    const QString deep =
        QString("<a>").repeated(40) + imap() + smtp() + QString("</a>").repeated(40);
    // The comment alone holds 1048576 characters and is otherwise harmless, so only the size can
    // be the reason for the refusal.
    const QString padded = config(imap() + smtp() + "<!--" + QString(1 << 20, 'x') + "-->");
    // Several rows contain two complete servers and are still refused for something elsewhere,
    // such as a comment left open after the root. So parsing must reach the end of the document
    // before it gives a result. chopped(17) takes the line break, the 15 characters of the closing
    // root tag and the > of the tag before it.
    const struct {
        const char* name;
        QString document;
    } cases[] = {
        {"POP3 only",
         config(server("incomingServer", "pop3", fields("p.x", "995", "SSL")) + smtp())},
        {"no outgoing server", config(imap())},
        {"no incoming server", config(smtp())},
        {"empty host name", config(imap("") + smtp())},
        {"self-closing host name",
         config(server("incomingServer", "imap", "<hostname/>") + smtp())},
        {"self-closing server", config("<incomingServer type=\"imap\"/>" + smtp())},
        {"element name only begins alike",
         config(server("incomingServerX", "imap", fields("i.x", "993", "SSL")) + smtp())},
        {"type not quoted", config("<incomingServer type=imap>" + fields("i.x", "993", "SSL") +
                                   "</incomingServer>" + smtp())},
        {"server nested in a server",
         config("<incomingServer type=\"imap\">" + server("incomingServer", "pop3", "") +
                fields("i.x", "993", "SSL") + "</incomingServer>" + smtp())},
        {"end tags crossed", config("<incomingServer type=\"imap\"><hostname>i.x</port>"
                                    "</hostname></incomingServer>" +
                                    smtp())},
        {"entity in a host name", config(imap("imap&#46;evil.example") + smtp())},
        {"predefined entity in a host name", config(imap("imap&amp;x") + smtp())},
        {"CDATA host name", config(imap("<![CDATA[imap.x]]>") + smtp())},
        {"comment inside a host name", config(imap("imap.<!-- x -->example.com") + smtp())},
        {"markup inside a host name", config(imap("<b>imap.x</b>") + smtp())},
        {"space inside a host name", config(imap("imap.example.com evil") + smtp())},
        {"URL as host name", config(imap("https://imap.x/") + smtp())},
        {"entity in the socket type",
         config(server("incomingServer", "imap", fields("i.x", "993", "PL&#65;IN")) + smtp())},
        {"declared entities",
         "<!DOCTYPE c [<!ENTITY h \"evil.example\">]>" + config(imap("&h;") + smtp())},
        {"declaration outside a DOCTYPE", "<!ENTITY h \"x\">" + config(imap() + smtp())},
        {"unterminated comment", config(imap() + smtp()) + "<!-- "},
        {"unclosed root", config(imap() + smtp()).chopped(17)},
        {"nesting beyond the limit", deep},
        {"over the size limit", padded},
        {"an HTML page", "<html><body><p>Welcome<br></body></html>"},
        {"empty", ""},
    };
    // Expectations, not assertions, so one row that parses does not hide the rest.
    for (const auto& c : cases)
        EXPECT_FALSE(parse_autoconfig(c.document)) << c.name;
    // The same documents without the trick do give a result.
    EXPECT_TRUE(parse_autoconfig(config(imap() + smtp())));
    EXPECT_TRUE(parse_autoconfig(QString("<a>").repeated(20) + imap() + smtp() +
                                 QString("</a>").repeated(20)));
}

// Both servers are complete well before the end, so a scan that stopped at the second one would
// accept the later cuts. A download broken off at any point must therefore count as no document.
TEST(AutoconfigScan, EveryTruncationOfADocumentGivesNothing) {
    const QString document = QString::fromUtf8(kRealShaped);
    // 15 is the length of the closing root tag. The line break after it is left out, since the
    // document is complete without it.
    const qsizetype complete = document.lastIndexOf("</clientConfig>") + 15;
    for (qsizetype length = 0; length < complete; ++length)
        EXPECT_FALSE(parse_autoconfig(document.left(length))) << "cut at " << length;
    EXPECT_TRUE(parse_autoconfig(document.left(complete)));
}

TEST(AutoconfigScan, ProviderNameIsOneLineOfTextOrAbsent) {
    // A name that cannot be used is dropped, but never the servers beside it. Runs of spaces, tabs
    // and line breaks shrink to one space and the ends are trimmed, so the first row gives "AT&T
    // Mail". Decoded angle brackets stay as text, but real markup, an entity XML does not
    // predefine, a null character or 201 letters leave no name.
    const struct {
        QString display_name;
        std::optional<QString> expected;
    } cases[] = {
        {"<displayName>  AT&amp;T\n  Mail\t</displayName>", QString("AT&T Mail")},
        {"<displayName>&lt;Mail&gt;</displayName>", QString("<Mail>")},
        {"<displayName>Bad &nbsp; entity</displayName>", std::nullopt},
        {"<displayName>&#0;</displayName>", std::nullopt},
        {"<displayName>   </displayName>", std::nullopt},
        {"<displayName><b>Bold</b></displayName>", std::nullopt},
        {"<displayName>" + QString(201, 'n') + "</displayName>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = parse_autoconfig(config(c.display_name + imap() + smtp()));
        ASSERT_TRUE(found) << c.display_name.toStdString();
        EXPECT_EQ(found->provider_name, c.expected) << c.display_name.toStdString();
    }
    // Only the provider's own name: a server's displayName is not it.
    const auto found = parse_autoconfig(
        config(server("incomingServer", "imap",
                      fields("i.x", "993", "SSL") + "<displayName>Server</displayName>") +
               smtp()));
    ASSERT_TRUE(found);
    // The server's displayName is nested one level deeper than the provider's, so the element name
    // alone does not decide.
    EXPECT_FALSE(found->provider_name);
}
