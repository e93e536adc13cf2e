// SearchServer: the account's cache first, then the server's SEARCH for what
// the cache does not hold, in the mailbox of the folder in view (a role's, or
// the server folder an Other search names).
#include "engine/live/live_backend_search.h"

#include <QDateTime>
#include <algorithm>
#include <map>

#include "cache/mail_cache.h"
#include "engine/decode/decode.h"
#include "engine/live/account_folders.h"
#include "engine/live/cached_message.h"
#include "host/core/log.h"
#include "store/message_search.h"

namespace mail {

namespace {

// The fetch for hits the cache lacks: headers only, never setting \Seen.
const QByteArray kHeaderItems = "(UID FLAGS INTERNALDATE BODY.PEEK[HEADER])";

// The mailbox playing the role, from the account's listing: the cache's when
// the account was listed before, else a listing on a connection of its own
// (the kept one never lists), kept in the cache when there is one.
host::Result<QByteArray> role_mailbox_of(AccountSession& session, const StoredConfig& settings,
                                         const Credentials& credentials, cache::MailCache* cache,
                                         FolderRole role) {
    if (role == FolderRole::Inbox || role == FolderRole::Starred) return QByteArray("INBOX");
    auto folders = known_folders(session, settings, credentials, cache);
    if (!folders) return host::Error{folders.error()};
    if (auto name = role_mailbox(folders.value(), role)) return *name;
    return host::Error{
        QString("the server has no %1 folder to search").arg(folder_role_word(role))};
}

void place(MailMessage& message, const CachedPlace& at, quint32 uid) {
    message.account = at.account;
    message.mailbox = at.mailbox;
    message.uid = uid;
    message.uid_validity = at.uid_validity;
    message.id =
        account_message_id(at.account, message.message_id, at.mailbox, at.uid_validity, uid);
}

// A cached hit as a fetch from the cache lists it: decoded from its body when
// the cache holds it, else from its header, with the same id either way.
MailMessage from_cache(cache::MailCache& cache, const cache::FoundHeader& found,
                       const CachedPlace& at) {
    std::optional<QByteArray> raw;
    if (found.has_body)
        if (auto body = cache.body(at.mailbox, found.header.uid); body && body.value())
            raw = *body.value();
    return cached_message(found.header, at, raw);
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

namespace {

// The search on one signed-in connection, with the account's cache when it
// could be opened.
host::Result<std::vector<MailMessage>> search_in(imap::Client& client, cache::MailCache* cache,
                                                 const QString& account, const QByteArray& mailbox,
                                                 const EngineCommand::SearchServer& search,
                                                 const imap::Command& command) {
    auto selected = client.select_for_sync(mailbox, false, std::nullopt, {});
    if (!selected) return host::Error{step_error(selected.error())};
    const CachedPlace at{account, mailbox, selected.value().uid_validity,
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
                if (MailMessage message = from_cache(*cache, hit, at);
                    search.folder != FolderRole::Starred || message.starred)
                    found.emplace(hit.header.uid, std::move(message));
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
                found.emplace(hit.header.uid, from_cache(*cache, hit, at));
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
    if (at.folder == FolderRole::Other)
        for (MailMessage& message : messages)
            message.folder_name = at.mailbox;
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
    auto mailbox = search.folder == FolderRole::Other
                       ? host::Result<QByteArray>(search.mailbox)
                       : role_mailbox_of(session, settings, credentials, cache, search.folder);
    if (!mailbox) return host::Error{mailbox.error()};
    if (mailbox.value().isEmpty()) return host::Error{"the search names no folder to look in"};
    return on_connection(session, settings, credentials, [&](imap::Client& client) {
        return search_in(client, cache, session.account(), mailbox.value(), search,
                         command.value());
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
