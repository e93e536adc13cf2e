#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mail {

// Wall-clock minutes since 1970-01-01 (UTC); 0 when the clock is before it.
std::int64_t current_minutes();

// The seven standard folders; the numbering is stored, so it never changes.
enum class FolderRole : std::uint8_t {
    Inbox = 0,
    Starred = 1,
    Sent = 2,
    Drafts = 3,
    Archive = 4,
    Trash = 5,
    Junk = 6,
    // One of the account's other server folders, which plays no role: the
    // mailbox is named beside it (MailMessage::folder_name,
    // MailState::folder_name, the engine's `mailbox` fields).
    Other = 7,
};
inline constexpr std::uint8_t kNoFolderRole = 255;
inline constexpr std::array<FolderRole, 7> kFolderRoles = {
    FolderRole::Inbox,   FolderRole::Starred, FolderRole::Sent, FolderRole::Drafts,
    FolderRole::Archive, FolderRole::Trash,   FolderRole::Junk};

// "inbox", "starred", ... as stored in the mail document; "other" for Other,
// which folder_role_from_word does not read back (a server folder is stored
// as its server_folder_id).
QString folder_role_word(FolderRole role);

// The folder id of an account's server folder without a role, as the action
// vocabulary's Move and the resources carry it: "mailbox:" and the mailbox
// name as the server sends it (modified UTF-7, or UTF-8 where the server
// accepts it), as UTF-8 text.
QString server_folder_id(const QByteArray& mailbox);
// The mailbox of a server_folder_id; none for any other text, or an empty name.
std::optional<QByteArray> server_folder_from_id(const QString& id);
// Exact match of one of the seven words; anything else is no role.
std::optional<FolderRole> folder_role_from_word(const QString& word);

struct MailAddress {
    QString email;
    std::optional<QString> name;

    // Keeps the name only when it is non-empty.
    static MailAddress make(const QString& name, const QString& email);
    bool operator==(const MailAddress&) const = default;
};

struct MessageAttachment {
    QString filename;
    QString mime;
    QByteArray data;
    std::optional<QString> content_id;
    std::uint64_t size = 0;
    bool loaded = false;
    bool operator==(const MessageAttachment&) const = default;
};

using MessageId = std::array<std::uint8_t, 16>;

struct MailMessage {
    MailAddress from;
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    QString subject;
    QString body;
    std::vector<MessageAttachment> attachments;
    QStringList labels;
    std::optional<QString> message_id;
    std::optional<QString> thread_ref;
    // The parent the message answers (a single In-Reply-To id), and its
    // ancestors as it names them, oldest first: its References, or that parent
    // when it has no References. A reply lists these and then this message's
    // own Message-ID. Bare ids, without angle brackets.
    std::optional<QString> in_reply_to;
    QStringList references;
    std::optional<QString> html_body;
    MessageId id{};
    std::int64_t date = 0;  // minutes since the Unix epoch
    bool read = false;
    bool starred = false;
    FolderRole folder = FolderRole::Inbox;
    // The server folder the message is filed in when `folder` is Other (the
    // mailbox name as the server sends it); empty otherwise. Unlike `mailbox`,
    // this follows the person's moves at once.
    QByteArray folder_name;
    // The decoder left out parts of an over-complex message; the reader says so.
    bool parts_left_out = false;
    // The account the message belongs to: its lower-cased address, as
    // account_key gives it; empty for the sample mailbox. Every change to the
    // message goes to this account's server, whichever account is active.
    QString account;
    // Where the server keeps it, when known: the mailbox as the server names
    // it, and its UID there under that UIDVALIDITY.
    QByteArray mailbox;
    quint32 uid = 0;
    quint32 uid_validity = 0;
    // False while only the headers are held (from the cache): the reader asks
    // the engine for the body when the message is opened.
    bool body_loaded = true;
    bool operator==(const MailMessage&) const = default;
};

// The key an account's messages and cache go under: its address, trimmed and
// lower-cased.
QString account_key(const QString& email);

// The identity of a message with a usable Message-ID: two FNV-1a hashes of the
// trimmed id without its angle brackets. None when the Message-ID is blank.
std::optional<MessageId> message_id_hash(const QString& message_id);
// message_id_hash, or a fresh random identity for a message without one.
MessageId stable_message_id(const std::optional<QString>& message_id);
// The identity of a message of an account, so that one message held by two
// accounts (sent from one to the other) is two entries. With an empty account
// it is stable_message_id. Without a Message-ID, a message known by its server
// location (uid > 0) is identified by account, mailbox, UIDVALIDITY and UID;
// anything else gets a fresh random identity.
MessageId account_message_id(const QString& account, const std::optional<QString>& message_id,
                             const QByteArray& mailbox = {}, quint32 uid_validity = 0,
                             quint32 uid = 0);
// The id as a lower-case hyphenated UUID: the message's key in the mail document.
QString message_key(const MessageId& id);
// The same 36 characters, written into text without allocating.
void message_key_chars(const MessageId& id, char (&text)[36]);
std::optional<MessageId> message_id_from_key(const QString& key);

struct DraftAttachment {
    QString content_id;
    QString filename;
    QString mime;
    std::uint64_t size = 0;
    bool operator==(const DraftAttachment&) const = default;
};

// The one compose draft, as the compose view edits it and as it is sent.
struct DraftData {
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QString body;
    std::optional<QString> html_body;
    std::optional<QString> calendar_ics;
    std::vector<DraftAttachment> attachments;
    // A reply or forward names the message it answers, so the recipient's
    // client can thread it: In-Reply-To (replies only) and References, as bare
    // Message-IDs without angle brackets.
    std::optional<QString> in_reply_to;
    QStringList references;
    // The Message-ID of the message this one forwards, so the original can be
    // marked $Forwarded once it is sent.
    std::optional<QString> forwards;
    // The account it is sent from (account_key); empty: the active account.
    QString from_account;
    bool operator==(const DraftData&) const = default;
};

}  // namespace mail
