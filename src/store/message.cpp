/*
 * Derives the 16-byte identities that messages are keyed by, converts them to and from text keys,
 * and maps folder roles and server mailboxes to their stored words. An identity is a hash where
 * there is something stable to hash: the Message-ID first, then, within an account, the server
 * location. Otherwise it is random, so asking again gives a different one. The hashed bytes, start
 * values and byte order together fix an identity; changing any of them would detach messages from
 * keys already stored.
 */
#include "store/message.h"

#include <QDateTime>
#include <QUuid>

namespace mail {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kSecondStart = 0x0102030405060708ull;

// The caller passes the start value, so one loop yields both halves of an identity; the
// multiplication wraps modulo 2^64.
std::uint64_t fnv1a(const QByteArray& bytes, std::uint64_t hash) {
    for (char c : bytes) {
        hash ^= std::uint8_t(c);
        hash *= kFnvPrime;
    }
    return hash;
}

void put_big_endian(std::uint64_t value, std::uint8_t* out) {
    for (int i = 7; i >= 0; --i) {
        out[i] = std::uint8_t(value & 0xff);
        value >>= 8;
    }
}

// Indexed by FolderRole's numeric value, so the order must follow the enum.
const char* const kWords[] = {"inbox",   "starred", "sent", "drafts",
                              "archive", "trash",   "junk", "other"};
constexpr QLatin1StringView kServerFolderPrefix("mailbox:");

}  // namespace

std::int64_t current_minutes() {
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    return seconds < 0 ? 0 : seconds / 60;
}

QString folder_role_word(FolderRole role) {
    return kWords[std::uint8_t(role)];
}

std::optional<FolderRole> folder_role_from_word(const QString& word) {
    // Stops before index 7, so "other" yields no role.
    for (std::uint8_t i = 0; i < 7; ++i)
        if (word == kWords[i]) return FolderRole(i);
    return std::nullopt;
}

QString server_folder_id(const QByteArray& mailbox) {
    return kServerFolderPrefix + QString::fromUtf8(mailbox);
}

std::optional<QByteArray> server_folder_from_id(const QString& id) {
    if (!id.startsWith(kServerFolderPrefix) || id.size() == kServerFolderPrefix.size())
        return std::nullopt;
    return id.mid(kServerFolderPrefix.size()).toUtf8();
}

MailAddress MailAddress::make(const QString& name, const QString& email) {
    return {email, name.isEmpty() ? std::nullopt : std::optional<QString>(name)};
}

namespace {

MessageId hashed_identity(const QByteArray& bytes) {
    MessageId id{};
    put_big_endian(fnv1a(bytes, kFnvOffset), id.data());
    put_big_endian(fnv1a(bytes, kSecondStart), id.data() + 8);
    return id;
}

// The Message-ID trimmed and without its angle brackets.
QString bare_text(const QString& message_id) {
    // Trimming comes first, as outer spaces would hide the brackets: " <a@b> " becomes "a@b".
    QString text = message_id.trimmed();
    while (text.startsWith('<'))
        text.remove(0, 1);
    while (text.endsWith('>'))
        text.chop(1);
    return text;
}

}  // namespace

std::optional<MessageId> message_id_hash(const QString& message_id) {
    if (message_id.trimmed().isEmpty()) return std::nullopt;
    return hashed_identity(bare_text(message_id).toUtf8());
}

MessageId stable_message_id(const std::optional<QString>& message_id) {
    if (message_id)
        if (auto id = message_id_hash(*message_id)) return *id;
    const QByteArray random = QUuid::createUuid().toRfc4122();
    MessageId id{};
    std::copy(random.begin(), random.end(), id.begin());
    return id;
}

QString account_key(const QString& email) {
    return email.trimmed().toLower();
}

MessageId account_message_id(const QString& account, const std::optional<QString>& message_id,
                             const QByteArray& mailbox, quint32 uid_validity, quint32 uid) {
    if (account.isEmpty()) return stable_message_id(message_id);
    // A NUL never occurs in an address or a Message-ID, so the parts cannot
    // run into each other.
    const QByteArray owner = account_key(account).toUtf8() + '\0';
    // Preferred over the location because a UID holds only within one mailbox, while the
    // Message-ID survives a move. The "id" and "uid" tags keep the two kinds of input distinct.
    if (message_id) {
        const QString text = bare_text(*message_id);
        if (!text.isEmpty()) return hashed_identity(owner + "id" + '\0' + text.toUtf8());
    }
    if (uid > 0) {
        return hashed_identity(owner + "uid" + '\0' + mailbox + '\0' +
                               QByteArray::number(uid_validity) + '\0' + QByteArray::number(uid));
    }
    return stable_message_id(std::nullopt);
}

void message_key_chars(const MessageId& id, char (&text)[36]) {
    // 8-4-4-4-12 lower-case hexadecimal, written directly: overlay formats
    // one key per message shown.
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t at = 0;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Hyphens precede bytes 4, 6, 8 and 10: 32 digits and 4 hyphens fill all 36 characters,
        // leaving no terminator.
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = kHex[id[i] >> 4];
        text[at++] = kHex[id[i] & 0xf];
    }
}

QString message_key(const MessageId& id) {
    char text[36];
    message_key_chars(id, text);
    return QString::fromLatin1(text, 36);
}

std::optional<MessageId> message_id_from_key(const QString& key) {
    const QUuid uuid = QUuid::fromString(key);
    // A null UUID results both from unparsable text and from the null UUID's own text, so only the
    // exact text tells them apart.
    if (uuid.isNull() && key != "00000000-0000-0000-0000-000000000000") return std::nullopt;
    // QUuid also parses upper-case and braced forms; refusing them leaves each id exactly one key,
    // the one message_key writes.
    if (key.size() != 36 || key != key.toLower()) return std::nullopt;
    const QByteArray bytes = uuid.toRfc4122();
    MessageId id{};
    std::copy(bytes.begin(), bytes.end(), id.begin());
    return id;
}

}  // namespace mail
