// SearchServer: the account's cache first, then the server's SEARCH for what
// the cache does not hold, in the mailbox of the folder in view.
#include "engine/live/live_backend_search.h"

#include <QDateTime>
#include <algorithm>
#include <map>

#include "cache/mail_cache.h"
#include "engine/decode/decode.h"
#include "host/core/log.h"
#include "protocol/imap/mailbox_roles.h"
#include "store/message_search.h"

namespace mail {

namespace {

// The fetch for hits the cache lacks: headers only, never setting \Seen.
const QByteArray kHeaderItems = "(UID FLAGS INTERNALDATE BODY.PEEK[HEADER])";

imap::MailboxRole mailbox_role(FolderRole role) {
    switch (role) {
        case FolderRole::Inbox:
        case FolderRole::Starred:
            return imap::MailboxRole::Inbox;
        case FolderRole::Sent:
            return imap::MailboxRole::Sent;
        case FolderRole::Drafts:
            return imap::MailboxRole::Drafts;
        case FolderRole::Archive:
            return imap::MailboxRole::Archive;
        case FolderRole::Trash:
            return imap::MailboxRole::Trash;
        case FolderRole::Junk:
            return imap::MailboxRole::Junk;
    }
    return imap::MailboxRole::Inbox;
}

// The mailbox playing the role: the cache's listing names it when the account
// was listed before, else the server's LIST with its special-use marks.
host::Result<QByteArray> role_mailbox_of(imap::Client& client, cache::MailCache* cache,
                                         FolderRole role) {
    if (role == FolderRole::Inbox || role == FolderRole::Starred) return QByteArray("INBOX");
    const QString word = folder_role_word(role);
    if (cache) {
        if (auto folders = cache->folders(); folders) {
            for (const cache::CachedFolder& folder : folders.value())
                if (folder.role == word) return folder.name;
        }
    }
    auto listed = client.list_mailboxes();
    if (!listed) return host::Error{step_error(listed.error())};
    if (auto name = imap::map_roles(listed.value()).mailbox_for(mailbox_role(role))) return *name;
    return host::Error{QString("the server has no %1 folder to search").arg(word)};
}

std::vector<MailAddress> addresses_of(const QString& text) {
    std::vector<MailAddress> out;
    QString pending;  // a name that held a comma, waiting for its address
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString part = pending.isEmpty() ? piece.trimmed() : pending + u',' + piece;
        if (!part.contains(u'@')) {
            pending = part;
            continue;
        }
        pending.clear();
        const qsizetype open = part.lastIndexOf(u'<');
        const qsizetype close = part.lastIndexOf(u'>');
        if (open >= 0 && close > open)
            out.push_back(MailAddress::make(part.left(open).trimmed().remove(u'"'),
                                            part.mid(open + 1, close - open - 1).trimmed()));
        else
            out.push_back(MailAddress::make({}, part.trimmed()));
    }
    return out;
}

std::optional<QString> present(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

struct Place {
    QString account;
    QByteArray mailbox;
    quint32 uid_validity = 0;
    FolderRole folder = FolderRole::Inbox;
};

void place(MailMessage& message, const Place& at, quint32 uid) {
    message.account = at.account;
    message.mailbox = at.mailbox;
    message.uid = uid;
    message.uid_validity = at.uid_validity;
    message.id =
        account_message_id(at.account, message.message_id, at.mailbox, at.uid_validity, uid);
}

bool flagged(const QString& flags) {
    return flags.split(u' ', Qt::SkipEmptyParts).contains("\\Flagged", Qt::CaseInsensitive);
}

// A cached hit: decoded from its body when the cache holds it, else from its header.
std::optional<MailMessage> from_cache(cache::MailCache& cache, const cache::FoundHeader& found,
                                      const Place& at) {
    const cache::CachedHeader& h = found.header;
    if (found.has_body) {
        if (auto raw = cache.body(at.mailbox, h.uid); raw && raw.value()) {
            if (auto message = decode_message(*raw.value(), h.internal_date / 60, at.folder)) {
                message->read = h.seen;
                message->starred = flagged(h.flags);
                place(*message, at, h.uid);
                message->body_loaded = true;
                return message;
            }
        }
    }
    return found_message(h, at.account, at.mailbox, at.uid_validity, at.folder);
}

bool is_ascii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The newest `limit` of the UIDs, highest first, each once.
std::vector<quint32> newest(std::vector<quint32> uids, std::size_t limit) {
    std::sort(uids.begin(), uids.end(), std::greater<>());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    if (uids.size() > limit) uids.resize(limit);
    return uids;
}

}  // namespace

host::Result<imap::Command> text_search_command(const QString& query, FolderRole folder,
                                                bool utf8) {
    QStringList words = search_words(query);
    if (words.isEmpty()) return host::Error{"type a word to search for"};
    if (words.size() > kMaxServerSearchWords) words = words.mid(0, kMaxServerSearchWords);
    imap::CommandBuilder builder("UID SEARCH");
    if (utf8) builder.atom("CHARSET").atom("UTF-8");
    if (folder == FolderRole::Starred) builder.atom("FLAGGED");
    for (const QString& word : words)
        builder.atom("TEXT").string(word.toUtf8());
    return builder.build();
}

MailMessage found_message(const cache::CachedHeader& h, const QString& account,
                          const QByteArray& mailbox, quint32 uid_validity, FolderRole folder) {
    MailMessage m;
    const std::vector<MailAddress> from = addresses_of(h.from);
    m.from = from.empty() ? MailAddress::make({}, kUnknownSenderAddress) : from.front();
    m.to = addresses_of(h.to);
    m.cc = addresses_of(h.cc);
    m.subject = h.subject;
    m.body = h.snippet;  // stands in for the body until it is opened
    m.message_id = present(h.message_id);
    m.in_reply_to = present(h.in_reply_to);
    m.references = h.references.split(u' ', Qt::SkipEmptyParts);
    m.thread_ref = m.in_reply_to;
    m.date = (h.internal_date ? h.internal_date : h.date) / 60;
    m.read = h.seen;
    m.starred = flagged(h.flags);
    m.folder = folder;
    m.body_loaded = false;
    place(m, Place{account, mailbox, uid_validity, folder}, h.uid);
    return m;
}

namespace {

// The search on one signed-in connection, with the account's cache when it
// could be opened.
host::Result<std::vector<MailMessage>> search_in(imap::Client& client, cache::MailCache* cache,
                                                 const QString& account,
                                                 const EngineCommand::SearchServer& search,
                                                 const imap::Command& command) {
    auto mailbox = role_mailbox_of(client, cache, search.folder);
    if (!mailbox) return host::Error{mailbox.error()};
    auto selected = client.select_for_sync(mailbox.value(), false, std::nullopt, {});
    if (!selected) return host::Error{step_error(selected.error())};
    const Place at{account, mailbox.value(), selected.value().uid_validity,
                   search.folder == FolderRole::Starred ? FolderRole::Inbox : search.folder};

    // The cache's copies count only while they are of the same UIDVALIDITY:
    // after the server renumbered the mailbox its UIDs name other messages.
    bool cache_current = false;
    if (cache) {
        auto state = cache->mailbox_state(at.mailbox);
        cache_current = state && state.value() && state.value()->uid_validity == at.uid_validity;
    }
    std::map<quint32, MailMessage, std::greater<>> found;  // by UID, newest first
    if (cache_current) {
        if (auto hits = cache->search_headers(search.query, kMaxServerSearchHits, at.mailbox); hits)
            for (const cache::FoundHeader& hit : hits.value())
                if (auto message = from_cache(*cache, hit, at);
                    message && (search.folder != FolderRole::Starred || message->starred))
                    found.emplace(hit.header.uid, std::move(*message));
    }

    auto uids = client.uid_search(command);
    // A server that searches in no charset but its own (BADCHARSET, RFC 3501)
    // is asked again without naming one, which carries ASCII words exactly.
    if (!uids && uids.error().contains("BADCHARSET", Qt::CaseInsensitive) &&
        is_ascii(search.query)) {
        if (auto plain = text_search_command(search.query, search.folder, false); plain)
            uids = client.uid_search(plain.value());
    }
    if (!uids) return host::Error{step_error(uids.error())};
    std::vector<quint32> missing;
    for (const quint32 uid : newest(std::move(uids).value(), kMaxServerSearchHits))
        if (!found.count(uid)) missing.push_back(uid);
    if (cache_current && !missing.empty()) {
        // Hits the word index missed (a word in a body it does not hold) may
        // still have their headers cached.
        if (auto held = cache->headers_of(at.mailbox, missing); held) {
            for (const cache::FoundHeader& hit : held.value())
                if (auto message = from_cache(*cache, hit, at))
                    found.emplace(hit.header.uid, std::move(*message));
        }
        std::erase_if(missing, [&](quint32 uid) { return found.count(uid) > 0; });
    }
    if (!missing.empty()) {
        const std::int64_t fallback = current_minutes();
        auto status = client.uid_fetch(
            imap::UidSet::of(missing), kHeaderItems, [&](imap::FetchedMessage&& fetched) {
                if (fetched.uid == 0 || !fetched.body) return;
                const std::int64_t date =
                    fetched.internal_date ? fetched.internal_date->toSecsSinceEpoch() / 60
                                          : date_header_minutes(*fetched.body).value_or(fallback);
                auto message = decode_message(*fetched.body, date, at.folder);
                if (!message) return;
                message->read = fetched.flags.seen;
                message->starred = fetched.flags.flagged;
                message->body = QString();
                message->html_body.reset();
                message->attachments.clear();
                message->body_loaded = false;
                place(*message, at, fetched.uid);
                found.emplace(fetched.uid, std::move(*message));
            });
        if (!status) return host::Error{step_error(status.error())};
    }
    std::vector<MailMessage> messages;
    messages.reserve(std::min(found.size(), kMaxServerSearchHits));
    for (auto& [uid, message] : found) {
        if (messages.size() == kMaxServerSearchHits) break;
        messages.push_back(std::move(message));
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
    return messages;
}

}  // namespace

host::Result<std::vector<MailMessage>> search_on_server(AccountSession& session,
                                                        const StoredConfig& settings,
                                                        const Credentials& credentials,
                                                        const EngineCommand::SearchServer& search) {
    auto command = text_search_command(search.query, search.folder);
    if (!command) return host::Error{command.error()};
    cache::MailCache* cache = nullptr;
    if (auto opened = session.cache(); opened) {
        cache = opened.value();
    } else {
        // The server alone can still answer.
        host::log::warn("server search without the mail cache", {{"error", opened.error()}});
    }
    return on_connection(session, settings, credentials, [&](imap::Client& client) {
        return search_in(client, cache, session.account(), search, command.value());
    });
}

host::Status answer_search(const AccountStep& step, const EngineCommand::SearchServer& search) {
    auto messages = search_on_server(step.session, step.settings, step.credentials, search);
    if (!messages) return host::Error{messages.error()};
    step.events.send(EngineEvent{EngineEvent::SearchFound{step.request, step.session.account(),
                                                          std::move(messages).value()}});
    return host::ok_status();
}

}  // namespace mail
