#include "engine/live/live_backend_mutations.h"

#include <algorithm>

#include "engine/decode/header_text.h"
#include "engine/live/account_folders.h"
#include "engine/live/cached_message.h"
#include "host/core/log.h"

namespace mail {

namespace {

// Candidates looked at when a Message-ID search finds several: the highest
// UIDs, which the answer then prefers. Real mailboxes rarely share an id at all.
constexpr size_t kMaxCandidates = 50;

}  // namespace

// IMAP wants CHARSET ahead of the search keys, so it is added first. The id is searched as given,
// with any angle brackets it has.
host::Result<imap::Command> message_id_search(const QString& message_id) {
    const QByteArray id = message_id.toUtf8();
    imap::CommandBuilder builder("UID SEARCH");
    // Without a charset the server may assume US-ASCII; say UTF-8 when it is not.
    if (!is_ascii(id)) builder.atom("CHARSET UTF-8");
    builder.atom("HEADER MESSAGE-ID").string(id);
    return builder.build();
}

host::Result<quint32> locate_uid(imap::Client& client, const MailMessage& message) {
    if (!message.message_id || message.message_id->isEmpty()) {
        return host::Error{"message has no Message-ID to locate it on the server"};
    }
    auto command = message_id_search(*message.message_id);
    if (!command) return host::Error{command.error()};
    auto uids = client.uid_search(command.value());
    if (!uids) return host::Error{step_error(uids.error())};
    const std::vector<quint32> candidates = newest_first(std::move(uids).value());
    if (candidates.empty()) return host::Error{"message not found on the server"};
    const std::vector<quint32> checked(
        candidates.begin(), candidates.begin() + std::min(candidates.size(), kMaxCandidates));
    auto headers =
        client.uid_fetch(imap::UidSet::of(checked), "(UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
    if (!headers) return host::Error{step_error(headers.error())};
    const QByteArray wanted = bare_message_id(message.message_id->toUtf8());
    quint32 best = 0;
    for (const imap::FetchedMessage& f : headers.value()) {
        if (f.body && header_message_id(*f.body) == wanted) best = std::max(best, f.uid);
    }
    if (best == 0) return host::Error{"message not found on the server"};
    return best;
}

namespace {

// Where the message is on the server, found by one of the ways below.
struct Place {
    QByteArray mailbox;
    quint32 uid = 0;
    quint32 uid_validity = 0;  // the mailbox's when it was found there; 0 unknown
};

// A mutation's connection, the account's cache (none for a one-off connection)
// and its listing.
struct Target {
    imap::Client& client;
    cache::MailCache* cache;
    AccountListing listing;
};

// The cached UID still names the message: it is there, and its Message-ID,
// when it has one, is the message's.
host::Result<bool> still_there(imap::Client& client, quint32 uid, const MailMessage& message) {
    auto headers = client.uid_fetch(imap::UidSet::of(std::vector<quint32>{uid}),
                                    "(UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
    if (!headers) return host::Error{step_error(headers.error())};
    for (const imap::FetchedMessage& f : headers.value()) {
        if (f.uid != uid) continue;
        if (!message.message_id || message.message_id->isEmpty()) return true;
        return f.body && header_message_id(*f.body) ==
                             header_message_id("Message-ID: " + message.message_id->toUtf8());
    }
    return false;
}

// The message's cached place when the mailbox kept its UIDVALIDITY and the UID
// still names it; else a Message-ID search in that mailbox, or in the mailbox
// of the message's folder.
host::Result<Place> locate(Target& at, const MailMessage& message) {
    if (!message.mailbox.isEmpty() && message.uid != 0) {
        auto selected = at.client.select_for_sync(message.mailbox, false, std::nullopt, {});
        if (!selected) return host::Error{step_error(selected.error())};
        const quint32 now = selected.value().uid_validity;
        if (message.uid_validity == 0 || now == 0 || now == message.uid_validity) {
            auto there = still_there(at.client, message.uid, message);
            if (!there) return host::Error{there.error()};
            if (there.value()) return Place{message.mailbox, message.uid, now};
        }
        auto uid = locate_uid(at.client, message);
        if (uid) return Place{message.mailbox, uid.value(), now};
        if (!at.client.connected()) return host::Error{uid.error()};
    }
    // A message of a server folder without a role is looked for where the
    // window files it.
    const QByteArray mailbox = message.folder == FolderRole::Other
                                   ? message.folder_name
                                   : role_mailbox(at.listing.folders, message.folder)
                                         .value_or(folder_mailbox(message.folder).mailbox.toUtf8());
    if (mailbox.isEmpty()) return host::Error{"the message's folder on the server is not known"};
    auto selected = at.client.select_for_sync(mailbox, false, std::nullopt, {});
    if (!selected) return host::Error{step_error(selected.error())};
    auto uid = locate_uid(at.client, message);
    if (!uid) return host::Error{uid.error()};
    return Place{mailbox, uid.value(), selected.value().uid_validity};
}

void forget_in_cache(Target& at, const Place& place) {
    if (!at.cache) return;
    if (auto s = at.cache->remove_uids(place.mailbox, {place.uid}); !s) {
        host::log::warn("the cache kept a message the server moved", {{"error", s.error()}});
    }
}

bool creatable(FolderRole role) {
    return role == FolderRole::Trash || role == FolderRole::Archive || role == FolderRole::Junk;
}

// The mailbox to move into: the role's, created first where the account has
// none and the role is one a move may need.
host::Result<QByteArray> destination_of(Target& at, FolderRole role) {
    if (auto mailbox = role_mailbox(at.listing.folders, role)) return *mailbox;
    if (!creatable(role)) {
        return host::Error{"the account has no " + folder_role_word(role) +
                           " folder on the server"};
    }
    const QByteArray name = new_role_mailbox_name(at.listing.folders, role);
    if (auto s = at.client.create(name); !s) return host::Error{step_error(s.error())};
    auto listed = at.listing.relist();
    if (listed) at.listing.folders = std::move(listed).value();
    return role_mailbox(at.listing.folders, role).value_or(name);
}

// A server folder without a role, which a move goes into only where the
// account's listing names it (listed again once, for a folder made elsewhere
// since): Mail never makes one of the person's folders itself.
host::Result<QByteArray> listed_destination(Target& at, const QByteArray& mailbox) {
    const cache::CachedFolder* f =
        mailbox.isEmpty() ? nullptr : listed_folder(at.listing.folders, mailbox);
    if (!f && !mailbox.isEmpty()) {
        auto listed = at.listing.relist();
        if (!listed) return host::Error{step_error(listed.error())};
        at.listing.folders = std::move(listed).value();
        f = listed_folder(at.listing.folders, mailbox);
    }
    if (!f)
        return host::Error{"the account has no folder " + shown_mailbox(mailbox) +
                           " on the server"};
    if (!selectable(*f))
        return host::Error{shown_mailbox(mailbox) +
                           " only holds other folders; nothing can be moved into it"};
    return f->name;
}

// The original marked deleted and expunged by its UID alone; a server that
// cannot expunge it keeps it unmarked, as it was.
host::Status remove_original(imap::Client& client, quint32 uid) {
    if (auto s = client.uid_store(uid, "+FLAGS.SILENT (\\Deleted)"); !s) return s;
    if (auto s = client.uid_expunge(uid); !s) {
        if (client.connected()) (void)client.uid_store(uid, "-FLAGS.SILENT (\\Deleted)");
        return s;
    }
    return host::ok_status();
}

// The copy an earlier try made is still in its mailbox, as that try left it.
// Leaves the destination selected.
bool copy_still_there(Target& at, const cache::UnfinishedMove& earlier,
                      const MailMessage& message) {
    auto selected = at.client.select_for_sync(earlier.destination, false, std::nullopt, {});
    if (!selected || selected.value().uid_validity != earlier.destination_validity) return false;
    auto there = still_there(at.client, earlier.copy_uid, message);
    return there && there.value();
}

// Without MOVE: a copy, then the original marked deleted and expunged by its
// UID alone, which needs UIDPLUS; a plain EXPUNGE would also remove whatever
// else is marked deleted, so without it nothing is copied at all. The copy is
// noted in the cache before the original is touched: when its removal fails
// (refused, or the connection dropped), the next try finds the copy by its
// COPYUID and removes the original instead of copying it a second time.
host::Status copy_and_remove(Target& at, const Place& from, const QByteArray& into,
                             const MailMessage& message) {
    imap::Client& client = at.client;
    if (!client.has_capability("UIDPLUS")) {
        return host::Error{
            "the server can move a message only by copying it and removing the original, "
            "and it cannot remove one message alone (it lacks UIDPLUS), so nothing was moved"};
    }
    std::optional<cache::UnfinishedMove> earlier;
    if (at.cache) {
        auto noted = at.cache->unfinished_move(from.mailbox, from.uid_validity, from.uid);
        if (noted && noted.value() && noted.value()->destination == into) earlier = *noted.value();
    }
    bool copied = false;
    if (earlier) {
        copied = copy_still_there(at, *earlier, message);
        auto back = client.select_for_sync(from.mailbox, false, std::nullopt, {});
        if (!back) return host::Error{back.error()};
        if (back.value().uid_validity != from.uid_validity) {
            return host::Error{
                "the folder " + shown_mailbox(from.mailbox) +
                " changed on the server while the message was moved; fetch it again"};
        }
    }
    if (!copied) {
        auto copy = client.uid_copy(from.uid, into);
        if (!copy) return host::Error{copy.error()};
        if (at.cache && copy.value().uid != 0) {
            const cache::UnfinishedMove move{
                from.mailbox, from.uid_validity,         from.uid,
                into,         copy.value().uid_validity, copy.value().uid};
            if (auto s = at.cache->note_unfinished_move(move); !s)
                host::log::warn("a copied message could not be noted", {{"error", s.error()}});
        }
    }
    if (auto removed = remove_original(client, from.uid); !removed) {
        const QString then = at.cache ? "; the next try removes it there without copying it again"
                                      : "; the copy stays there";
        return host::Error{"the message was copied into " + shown_mailbox(into) +
                           " but the server did not remove it from " + shown_mailbox(from.mailbox) +
                           ", so it is in both for now" + then + " (" +
                           step_error(removed.error()) + ")"};
    }
    if (at.cache) {
        if (auto s = at.cache->forget_unfinished_move(from.mailbox, from.uid); !s)
            host::log::warn("a finished move could not be noted", {{"error", s.error()}});
    }
    return host::ok_status();
}

// UID MOVE (RFC 6851), else copy_and_remove.
host::Status move_uid(Target& at, const Place& from, const QByteArray& mailbox,
                      const MailMessage& message) {
    if (at.client.capabilities().isEmpty() || at.client.has_capability("MOVE")) {
        return at.client.uid_move(from.uid, QString::fromUtf8(mailbox));
    }
    return copy_and_remove(at, from, mailbox, message);
}

host::Status flags_at(Target& at, const MailMessage& message) {
    auto place = locate(at, message);
    if (!place) return host::Error{place.error()};
    const quint32 uid = place.value().uid;
    imap::Client& client = at.client;
    if (auto s = client.uid_store(uid, message.read ? "+FLAGS (\\Seen)" : "-FLAGS (\\Seen)"); !s) {
        return host::Error{step_error(s.error())};
    }
    if (auto s =
            client.uid_store(uid, message.starred ? "+FLAGS (\\Flagged)" : "-FLAGS (\\Flagged)");
        !s) {
        return host::Error{step_error(s.error())};
    }
    if (!at.cache) return host::ok_status();
    // The next answer from the cache agrees with what the server confirmed.
    auto held = at.cache->header(place.value().mailbox, uid);
    if (held && held.value()) {
        const cache::CachedHeader& h = *held.value();
        const QString flags =
            with_flag(with_flag(h.flags, "\\Seen", message.read), "\\Flagged", message.starred);
        (void)at.cache->update_flags(place.value().mailbox, {{uid, flags, message.read, h.modseq}});
    }
    return host::ok_status();
}

host::Status move_at(Target& at, const MailMessage& message, FolderRole role,
                     const QByteArray& mailbox) {
    const bool own_folder = role == FolderRole::Other;
    // A folder not listed is refused before anything is looked up on the
    // server; a role's mailbox is made only for a message that was found.
    host::Result<QByteArray> destination = QByteArray();
    if (own_folder) destination = listed_destination(at, mailbox);
    if (!destination) return host::Error{destination.error()};
    auto place = locate(at, message);
    if (!place) return host::Error{place.error()};
    if (!own_folder) destination = destination_of(at, role);
    if (!destination) return host::Error{destination.error()};
    auto moved = move_uid(at, place.value(), destination.value(), message);
    if (!moved && !own_folder && at.client.connected() && moved.error().contains("TRYCREATE")) {
        // The listing was out of date: the mailbox went; make it again.
        if (auto s = at.client.create(destination.value()); !s) {
            return host::Error{step_error(s.error())};
        }
        moved = move_uid(at, place.value(), destination.value(), message);
    }
    if (!moved) return host::Error{step_error(moved.error())};
    forget_in_cache(at, place.value());
    return host::ok_status();
}

host::Status purge_at(Target& at, const MailMessage& message) {
    auto place = locate(at, message);
    if (!place) return host::Error{place.error()};
    const quint32 uid = place.value().uid;
    if (auto s = at.client.uid_store(uid, "+FLAGS.SILENT (\\Deleted)"); !s) {
        return host::Error{step_error(s.error())};
    }
    if (auto s = at.client.uid_expunge(uid); !s) {
        return host::Error{"server cannot safely expunge this message: " + step_error(s.error())};
    }
    forget_in_cache(at, place.value());
    return host::ok_status();
}

// On the account's kept connection, with its cache; its listing comes from the
// cache, else from a connection of its own.
template <class Change>
host::Status in_session(const AccountStep& step, const Change& change) {
    auto opened = step.session.cache();
    if (!opened) return host::Error{opened.error()};
    cache::MailCache* cache = opened.value();
    auto listing = account_listing(step.session, step.settings, step.credentials, cache);
    if (!listing) return host::Error{listing.error()};
    return on_connection(step.session, step.settings, step.credentials,
                         [&](imap::Client& client) -> host::Status {
                             Target at{client, cache, listing.value()};
                             return change(at);
                         });
}

// On a connection of its own, without a cache.
template <class Change>
host::Status one_off(const StoredConfig& settings, const Credentials& credentials,
                     const ImapOptions& options, const Change& change) {
    auto session = imap_session(settings, credentials, options);
    if (!session) return host::Error{session.error()};
    imap::Client& client = *session.value();
    auto folders = list_folders_of(client);
    if (!folders) return host::Error{step_error(folders.error())};
    Target at{client, nullptr,
              AccountListing{std::move(folders).value(), [&] { return list_folders_of(client); }}};
    if (auto s = change(at); !s) return s;
    if (auto out = client.logout(); !out) return host::Error{step_error(out.error())};
    return host::ok_status();
}

}  // namespace

host::Status push_flags(const AccountStep& step, const MailMessage& message) {
    return in_session(step, [&](Target& at) { return flags_at(at, message); });
}

host::Status move_message(const AccountStep& step, const MailMessage& message,
                          FolderRole destination, const QByteArray& destination_mailbox) {
    return in_session(
        step, [&](Target& at) { return move_at(at, message, destination, destination_mailbox); });
}

host::Status purge_message(const AccountStep& step, const MailMessage& message) {
    return in_session(step, [&](Target& at) { return purge_at(at, message); });
}

host::Status push_flags(const StoredConfig& settings, const Credentials& credentials,
                        const MailMessage& message, const ImapOptions& options) {
    return one_off(settings, credentials, options,
                   [&](Target& at) { return flags_at(at, message); });
}

host::Status move_on_server(const StoredConfig& settings, const Credentials& credentials,
                            const MailMessage& message, FolderRole destination,
                            const ImapOptions& options) {
    return one_off(settings, credentials, options,
                   [&](Target& at) { return move_at(at, message, destination, {}); });
}

host::Status purge_on_server(const StoredConfig& settings, const Credentials& credentials,
                             const MailMessage& message, const ImapOptions& options) {
    return one_off(settings, credentials, options,
                   [&](Target& at) { return purge_at(at, message); });
}

}  // namespace mail
