/*
 * Builds a fixed set of demo accounts and messages and a scratch directory for them. Hand-written
 * messages start in direct(), which fills the common fields; callers then add headers or
 * attachments and append to one shared vector, while add_raw() runs raw mail text through the
 * decoder instead. Hand-written dates count back from kSampleNow and not from the clock, so they
 * are the same on every run. sample_mailbox() calls the helpers in a fixed order and returns the
 * vector unsorted.
 */
#include "engine/sample/sample.h"

#include <QDir>

#include "attachments/media_type.h"
#include "engine/decode/decode.h"
#include "engine/sample/sample_texts.h"

namespace mail {

namespace {

// Serves both as the first sample account's address and as the address in me(), so the messages
// and that account stay matched when it changes.
const QString kMe = QStringLiteral("you@mail.example");
// The root's Message-ID, written without angle brackets. All three messages of the thread use this
// one constant, so their links cannot drift apart.
const QString kThreadRoot = QStringLiteral("q3-roadmap-0630@northwind.example");

// Derives the server names from the domain: "mail.example" gives imap.mail.example and
// smtp.mail.example. The login name is the e-mail address itself.
StoredConfig sample_config(const QString& name, const QString& email, const QString& domain) {
    StoredConfig config;
    config.display_name = name;
    config.email = email;
    config.imap_host = QStringLiteral("imap.") + domain;
    config.imap_port = 993;
    config.imap_tls = true;
    config.smtp_host = QStringLiteral("smtp.") + domain;
    config.smtp_port = 587;
    config.smtp_tls = true;
    config.username = email;
    config.auth = AuthKind::Password;
    config.password = QStringLiteral("sample00");
    return config;
}

// A declared attachment: the views show its name and size, there is no content.
MessageAttachment declared(const QString& name, std::uint64_t size) {
    MessageAttachment attachment;
    attachment.filename = name;
    // The type comes from the file name alone, as there are no bytes to inspect, so the extension
    // has to fit the kind of file meant.
    attachment.mime = QString::fromLatin1(media_type_for_name(name));
    attachment.size = size;
    return attachment;
}

// The state that varies between sample messages. Callers fill it by position, as in
// {FolderRole::Inbox, false, false, 14}, so swapping the two flags here would compile and silently
// change the mailbox.
struct Shape {
    FolderRole folder;
    bool read;
    bool starred;
    // Minutes before kSampleNow, which itself counts minutes since 1970. An age of 143 means 11:42
    // UTC on the same day; 1560 means 26 hours earlier.
    std::int64_t age;
};

// Leaves message_id, the thread links and the attachments unset; a caller that needs them fills
// them in on the returned message.
MailMessage direct(const Shape& shape, MailAddress from, std::vector<MailAddress> to,
                   const QString& subject, const QString& body) {
    MailMessage m;
    m.from = std::move(from);
    m.to = std::move(to);
    m.subject = subject;
    m.body = body;
    // Computed without a Message-ID because none is set yet. A caller that assigns message_id
    // afterwards has to compute id again, as add_thread() does.
    m.id = stable_message_id(std::nullopt);
    m.date = kSampleNow - shape.age;
    m.read = shape.read;
    m.starred = shape.starred;
    m.folder = shape.folder;
    return m;
}

MailAddress me() {
    return MailAddress::make(QStringLiteral("You"), kMe);
}

// Decodes as UTF-8 because a name may hold letters outside ASCII, such as "Tomás Ferreira".
MailAddress person(const char* name, const char* email) {
    return MailAddress::make(QString::fromUtf8(name), QString::fromUtf8(email));
}

// Appends a conversation of three messages, oldest first: ages 143, 107 and 38 put them at 11:42,
// 12:18 and 13:27. The replies carry both thread_ref and the header links a real reply would have.
void add_thread(std::vector<MailMessage>& out) {
    const QString subject = QStringLiteral("Q3 roadmap review");
    MailMessage root =
        direct({FolderRole::Inbox, true, true, 143},
               person("Marcus Webb", "marcus.webb@northwind.example"), {me()}, subject,
               QStringLiteral("Hi all,\n\nI have put the Q3 roadmap draft in the shared "
                              "folder. Could you each look at your team's section "
                              "before Thursday's review? The spatial audio work now "
                              "has its own line. Comments inline are fine.\n\n"
                              "Marcus"));
    root.message_id = kThreadRoot;
    // Replaces the id that direct() made without a Message-ID, so this has to follow the
    // assignment of message_id.
    root.id = stable_message_id(root.message_id);
    out.push_back(root);

    MailMessage reply =
        direct({FolderRole::Inbox, true, false, 107},
               person("Elena Petrova", "elena.petrova@northwind.example"), {me()}, "Re: " + subject,
               QStringLiteral("Looks good from the platform side. One question: "
                              "does the search rewrite still land in August, or "
                              "has it moved with the hiring delay?\n\nElena"));
    reply.message_id = QStringLiteral("re-q3-roadmap-1@northwind.example");
    reply.id = stable_message_id(reply.message_id);
    // The parent is also the first message of the thread, so all three links name the root.
    reply.thread_ref = kThreadRoot;
    reply.in_reply_to = kThreadRoot;
    reply.references = {kThreadRoot};
    out.push_back(reply);

    MailMessage latest =
        direct({FolderRole::Inbox, false, false, 38},
               person("Marcus Webb", "marcus.webb@northwind.example"), {me()}, "Re: " + subject,
               QStringLiteral("It has moved to September; the updated plan is "
                              "attached with the new dates highlighted.\n\nMarcus"));
    latest.message_id = QStringLiteral("re-q3-roadmap-2@northwind.example");
    latest.id = stable_message_id(latest.message_id);
    latest.thread_ref = kThreadRoot;
    // Here parent and root differ: in_reply_to names Elena's reply, thread_ref stays on the root,
    // and references lists the chain from the root down.
    latest.in_reply_to = *reply.message_id;
    latest.references = {kThreadRoot, *reply.message_id};
    latest.attachments.push_back(declared(QStringLiteral("q3-roadmap-v2.pdf"), 184320));
    out.push_back(latest);
}

// Appends separate inbox messages that mix read, unread and starred states, with and without
// attachments. None gets a Message-ID, so they keep the id from direct().
void add_inbox(std::vector<MailMessage>& out) {
    MailMessage build = direct(
        {FolderRole::Inbox, false, false, 14}, person("CI", "ci@builds.northwind.example"), {me()},
        QStringLiteral("Build failed: main #1873 (web-frontend)"),
        QStringLiteral("Pipeline main #1873 failed at stage \"test\".\n\n"
                       "3 tests failed in checkout/cart.spec.ts. The full log is attached.\n"));
    build.attachments.push_back(declared(QStringLiteral("build-1873.log"), 28716));
    out.push_back(build);

    MailMessage figures = direct(
        {FolderRole::Inbox, true, true, 300},
        person("Hannah Okafor", "hannah@okafor-finance.example"), {me()},
        QStringLiteral("June expense figures"),
        QStringLiteral("Here are the June figures as a spreadsheet export. The travel line is "
                       "higher because of the Lisbon offsite.\n\nHannah"));
    figures.attachments.push_back(declared(QStringLiteral("june-expenses.csv"), 9204));
    out.push_back(figures);

    out.push_back(direct({FolderRole::Inbox, false, false, 3},
                         person("Sam", "sam.lee@mail.example"), {me()},
                         QStringLiteral("Dinner on Friday?"),
                         QStringLiteral("Are we still on for Friday? I booked the Thai place "
                                        "for 7:30, let me know if that is too early.")));

    // Addressed to the mailing list and not to me(), so the mailbox also has a message that does
    // not name the account's own address as recipient.
    out.push_back(
        direct({FolderRole::Inbox, true, false, 1560},
               person("Tomás Ferreira", "tomas@lists.libquill.example"),
               {person("libquill-devel", "devel@lists.libquill.example")},
               QStringLiteral("Re: [PATCH v3 2/4] parser: handle folded headers"),
               QStringLiteral(
                   "> +    if (line[0] == ' ' || line[0] == '\\t')\n\nThis also needs to "
                   "accept a bare CR before the fold; otherwise the patch looks right to me.\n\n"
                   "Reviewed-by: Tomás Ferreira")));

    // The meeting is written out in the text as 2 July 2026, two days after kSampleNow, so it
    // still lies ahead. If kSampleNow moves, these dates have to move with it.
    MailMessage invite = direct(
        {FolderRole::Inbox, false, false, 540},
        person("Elena Petrova", "elena.petrova@northwind.example"), {me()},
        QStringLiteral("Invitation: Design sync @ Thu 2 Jul 2026 15:00 UTC"),
        QStringLiteral("You have been invited to \"Design sync\".\n\nWhen: Thursday 2 July 2026, "
                       "15:00–15:45 UTC\nWhere: Room 4B / video link in the invitation"));
    invite.attachments.push_back(declared(QStringLiteral("invite.ics"), 1842));
    out.push_back(invite);
}

// Sent mail reverses the parties, from me() to the other person, and is already read. The ages
// keep replies after what they answer: 270 is half an hour later than the figures message of age
// 300.
void add_other_folders(std::vector<MailMessage>& out) {
    out.push_back(direct({FolderRole::Sent, true, false, 50}, me(),
                         {person("Marcus Webb", "marcus.webb@northwind.example")},
                         QStringLiteral("Re: Q3 roadmap review"),
                         QStringLiteral("Thanks Marcus, I will go through the sync section "
                                        "tonight and leave comments.")));
    out.push_back(direct({FolderRole::Sent, true, false, 270}, me(),
                         {person("Hannah Okafor", "hannah@okafor-finance.example")},
                         QStringLiteral("Re: June expense figures"),
                         QStringLiteral("Got it, thank you. I will approve the travel line "
                                        "once the receipts are in.")));

    // 12960 minutes are nine days, the greatest age in the sample set.
    MailMessage onboarding = direct(
        {FolderRole::Archive, true, false, 12960},
        person("People Team", "people@northwind.example"), {me()},
        QStringLiteral("Welcome to Northwind: your first week"),
        QStringLiteral("Welcome aboard! The attached guide covers accounts, the office, and who "
                       "to ask for what during your first week."));
    onboarding.attachments.push_back(declared(QStringLiteral("onboarding-guide.pdf"), 512000));
    out.push_back(onboarding);

    out.push_back(direct({FolderRole::Junk, false, false, 420},
                         person("Prize Desk", "winner-notice@lucky-draw.example"), {me()},
                         QStringLiteral("Congratulations! You have won a $1,000 gift card"),
                         QStringLiteral("Claim your reward today by confirming your card details "
                                        "at the link below. Offer expires in 24 hours!")));
}

void add_raw(std::vector<MailMessage>& out, const QByteArray& raw, const Shape& shape) {
    std::optional<MailMessage> message = decode_message(raw, kSampleNow - shape.age, shape.folder);
    // Text the decoder rejects is left out without a report, and sample_mailbox() then returns
    // fewer messages.
    if (!message) return;
    // Set after decoding because decode_message() is given only the time and the folder.
    message->read = shape.read;
    message->starred = shape.starred;
    out.push_back(std::move(*message));
}

}  // namespace

std::vector<AccountRecord> sample_accounts() {
    std::vector<AccountRecord> accounts;
    accounts.push_back(new_account_record(
        QString(), sample_config(QStringLiteral("You"), kMe, QStringLiteral("mail.example"))));
    AccountRecord work =
        new_account_record(QString(), sample_config(QStringLiteral("You at Northwind"),
                                                    QStringLiteral("you@northwind.example"),
                                                    QStringLiteral("northwind.example")));
    // Only the second account starts collapsed; the first keeps the record's default.
    work.collapsed = true;
    accounts.push_back(std::move(work));
    return accounts;
}

// Three thread messages, five for the inbox, four for other folders and three raw texts make
// fifteen. They come in the order of these calls, so a caller that needs date order has to sort.
std::vector<MailMessage> sample_mailbox() {
    std::vector<MailMessage> out;
    add_thread(out);
    add_inbox(out);
    add_other_folders(out);
    add_raw(out, sample_text::deploy_notice(), {FolderRole::Inbox, false, false, 30});
    add_raw(out, sample_text::invoice_with_pdf(), {FolderRole::Inbox, true, false, 420});
    add_raw(out, sample_text::newsletter(), {FolderRole::Inbox, false, true, 52});
    return out;
}

std::unique_ptr<QTemporaryDir> sample_state_dir() {
    // QTemporaryDir replaces the trailing XXXXXX with random characters, so previews running side
    // by side get separate directories.
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/quor-mail-sample-XXXXXX"));
    if (!dir->isValid()) return nullptr;
    return dir;
}

}  // namespace mail
