// mailctl folders: the account's server mailboxes with their attributes, the
// role each plays (inbox, sent, drafts, trash, junk, archive) and the messages
// and unread messages the server counts in each (null where it gave none),
// printed as one JSON object; exit 0 once the server listed them.
#include <cstdio>

#include "commands.h"
#include "imap_account.h"
#include "protocol/imap/mailbox_roles.h"

namespace mail::ctl {

namespace {

// Logs in to an IMAP account, lists its mailboxes once and prints them as a single object.
// run_folders reads the options, listed_mailboxes does all the network work, and imap::map_roles
// then assigns roles to the plain listing before folders_json shapes the result. Mailboxes and
// their counts travel side by side in Listed and are joined by name only when the JSON is built.
// Bad arguments end in usage text and exit code 2, later failures in a JSON error and exit code 1.
constexpr const char* kUsage =
    "usage: mailctl folders --email ADDR --imap-host H [--imap-port P] [--user U]\n"
    "                       [--ca-file F]...\n"
    "The password comes from MAIL_PASSWORD, or an OAuth access token from\n"
    "MAIL_ACCESS_TOKEN.\n";

int fail_usage(const QString& why) {
    std::fprintf(stderr, "mailctl folders: %s\n%s", why.toLocal8Bit().constData(), kUsage);
    return 2;
}

// Goes to standard output through the shared print, so a script reading it gets one JSON object on
// failure too.
int fail(const QString& why) {
    print(Json{{"error", why.toStdString()}});
    return 1;
}

struct Listed {
    std::vector<imap::ListedMailbox> mailboxes;
    std::vector<imap::MailboxStatus> counts;
};

// Keeps a count of 0 apart from no count at all: the first prints 0, the second null.
Json count_json(const std::optional<quint32>& count) {
    return count ? Json(*count) : Json(nullptr);
}

Json mailbox_json(const imap::MappedMailbox& m, const std::vector<imap::MailboxStatus>& counts) {
    // Stays at its defaults when no entry in counts matches. Names are compared with same_mailbox
    // and not by position, as the two lists need not line up; if several entries match, the last
    // one is used.
    imap::MailboxStatus counted;
    for (const imap::MailboxStatus& c : counts) {
        if (imap::same_mailbox(c.mailbox, m.mailbox.raw_name)) counted = c;
    }
    Json attributes = Json::array();
    for (const QByteArray& a : m.mailbox.attributes)
        attributes.push_back(a.toStdString());
    Json role = nullptr;
    if (m.role != imap::MailboxRole::None) role = imap::mailbox_role_word(m.role);
    Json delimiter = nullptr;
    // Built as a one-character string because Json stores a bare char as a number: '/' would print
    // as 47.
    if (m.mailbox.delimiter) delimiter = std::string(1, *m.mailbox.delimiter);
    return {{"name", m.mailbox.raw_name.toStdString()},
            {"display_name", m.mailbox.display_name.toStdString()},
            {"delimiter", delimiter},
            {"attributes", attributes},
            {"role", role},
            {"parent", m.parent.toStdString()},
            {"depth", m.depth},
            {"messages", count_json(counted.messages)},
            {"unread", count_json(counted.unseen)}};
}

Json folders_json(const QString& account, const imap::FolderMap& map,
                  const std::vector<imap::MailboxStatus>& counts) {
    Json mailboxes = Json::array();
    for (const imap::MappedMailbox& m : map.mailboxes)
        mailboxes.push_back(mailbox_json(m, counts));
    Json roles = Json::object();
    // Fixes the key order of roles. A role that no mailbox plays is left out here, whereas a
    // mailbox without a role shows null.
    for (const imap::MailboxRole role :
         {imap::MailboxRole::Inbox, imap::MailboxRole::Sent, imap::MailboxRole::Drafts,
          imap::MailboxRole::Trash, imap::MailboxRole::Junk, imap::MailboxRole::Archive}) {
        if (auto name = map.mailbox_for(role)) {
            roles[imap::mailbox_role_word(role)] = name->toStdString();
        }
    }
    return {{"account", account.toStdString()}, {"mailboxes", mailboxes}, {"roles", roles}};
}

// Each step needs the one before it: credentials, session, listing. The first failure returns its
// error text and skips the rest.
host::Result<Listed> listed_mailboxes(const StoredConfig& config, const LiveBackendOptions& live) {
    auto credentials = resolve_credentials(config, live.credentials);
    if (!credentials) return host::Error{credentials.error()};
    ImapOptions imap;
    imap.tls = host::net::client_config(live.tls);
    imap.timeout_ms = live.imap_timeout_ms;
    auto session = imap_session(config, credentials.value(), imap);
    if (!session) return host::Error{session.error()};
    // Refers into session, which has to stay in scope until after logout.
    imap::Client& client = *session.value();
    Listed out;
    // Fills out.counts through its argument and returns the mailboxes, so one call supplies both
    // halves of Listed.
    auto listed = client.list_mailboxes(out.counts);
    if (!listed) return host::Error{step_error(listed.error())};
    out.mailboxes = std::move(listed).value();
    // The listing is in hand; a server that hangs up while saying goodbye costs nothing.
    (void)client.logout();
    return out;
}

}  // namespace

int run_folders(const QStringList& args) {
    QCommandLineParser parser;
    parser.addOptions(imap_account_options());
    if (!parser.parse(QStringList{"mailctl-folders"} + args)) return fail_usage(parser.errorText());
    auto account = read_imap_account(parser);
    if (!account) return fail_usage(account.error());
    // These references point into account, so it must live until the output is printed.
    const StoredConfig& config = account.value().config;
    const LiveBackendOptions& live = account.value().live;

    auto listed = listed_mailboxes(config, live);
    if (!listed) return fail(listed.error());
    print(folders_json(config.email, imap::map_roles(listed.value().mailboxes),
                       listed.value().counts));
    return 0;
}

}  // namespace mail::ctl
