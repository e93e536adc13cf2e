/*
 * Speaks the client side of IMAP over one stream, one command at a time. Connecting opens the
 * stream, checks the greeting and yields a client; each later command starts the deadline, sends a
 * tagged line and reads responses until the one with its tag arrives. Untagged responses on the
 * way pass through note_untagged, which keeps the capability list and the server's BYE up to date
 * and then hands the response to the command's callback, where results are collected. A failed
 * read or write, a BYE and a logout set broken_, which nothing here clears. Signing in discards
 * the standing of the known capabilities, so a listing that depends on them asks again first.
 */
#include "protocol/imap/client.h"

#include <algorithm>
#include <unordered_set>

#include "host/core/log.h"

namespace mail::imap {

namespace {

QString server_text(const Response& r) {
    return QString::fromUtf8(r.status + (r.text.isEmpty() ? "" : " " + r.text));
}

// Replaces the list with the items from index `from` on; the caller passes 1 to step over the
// leading CAPABILITY atom. Upper case matches what capabilities_from_code stores.
void read_capabilities(const std::vector<Value>& items, size_t from, QByteArrayList& out) {
    out.clear();
    for (size_t i = from; i < items.size(); ++i)
        out << items[i].text.toUpper();
}

// "[NAME value ...] text" inside a status response: the value part, when the code is NAME.
std::optional<QByteArray> response_code(const QByteArray& text, const QByteArray& name) {
    // For "[UIDNEXT 42] next" and the name UIDNEXT, the code is "UIDNEXT 42" and the result "42".
    // Only the code is upper-cased for the comparison, so `name` must be given in upper case. The
    // space is part of the match: a longer name with the same start does not match, nor does a
    // code without a value.
    if (!text.startsWith('[')) return std::nullopt;
    const qsizetype end = text.indexOf(']');
    if (end < 0) return std::nullopt;
    const QByteArray code = text.mid(1, end - 1);
    if (!code.toUpper().startsWith(name + ' ')) return std::nullopt;
    return code.mid(name.size() + 1);
}

// True when the text carried the code, and out is what it listed.
bool capabilities_from_code(const QByteArray& text, QByteArrayList& out) {
    // Without the code, `out` keeps its former list.
    auto list = response_code(text, "CAPABILITY");
    if (!list) return false;
    out.clear();
    for (const QByteArray& word : list->toUpper().split(' '))
        if (!word.isEmpty()) out << word;
    return true;
}

}  // namespace

// The limit is clamped to what the parser accepts and kept in max_literal_, because uid_fetch
// lowers the parser's limit for a while and needs the value to restore.
Client::Client(std::unique_ptr<protocol::TlsStream> stream, const ConnectOptions& options)
    : stream_(std::move(stream)),
      deadline_(options.timeout_ms),
      max_literal_(std::clamp<qsizetype>(options.max_literal, 0, ResponseParser::kMaxLiteral)) {
    parser_.set_literal_limit(max_literal_);
}

host::Result<std::unique_ptr<Client>> Client::connect(const ConnectOptions& options) {
    auto stream = protocol::TlsStream::open(options.host, options.port, options.tls,
                                            options.timeout_ms, options.interrupt);
    if (!stream) return host::Error{stream.error()};
    std::unique_ptr<Client> client(new Client(std::move(stream).value(), options));
    // No command is sent here, but the greeting is waited for under the same deadline, which has
    // to be started before the first read.
    client->begin_command();
    auto greeting = client->next_response();
    if (!greeting) return host::Error{greeting.error()};
    const Response& g = greeting.value();
    if (g.kind == Response::Kind::Untagged && g.status == "BYE") {
        // "too many connections" and the like: the server's own reason is the news.
        return host::Error{kGreetingBye + (g.text.isEmpty() ? QString("no reason given")
                                                            : QString::fromUtf8(g.text))};
    }
    if (g.kind != Response::Kind::Untagged || (g.status != "OK" && g.status != "PREAUTH")) {
        return host::Error{"the server refused the connection: " + server_text(g)};
    }
    client->preauthenticated_ = g.status == "PREAUTH";
    // A greeting without a capability list leaves this false, so capability() will ask the server.
    client->capabilities_current_ = capabilities_from_code(g.text, client->capabilities_);
    return client;
}

// Called once per exchange, not per read: the deadline covers the whole command, including its
// continuations. It is given the parser's running byte count here and at each later check.
void Client::begin_command() {
    deadline_.start(parser_.bytes_fed());
}

// A read that fails leaves the exchange at an unknown point, so the connection is marked broken
// whatever the cause was.
host::Result<Response> Client::next_response() {
    auto response = read_response();
    if (!response) broken_ = true;
    return response;
}

host::Result<Response> Client::read_response() {
    for (;;) {
        // The parser is asked before the stream, since one read can bring several responses. An
        // empty optional means it needs more bytes; a complete response already held is returned
        // even when the deadline has passed.
        auto parsed = parser_.next();
        if (!parsed) return host::Error{parsed.error()};
        if (parsed.value()) return std::move(*parsed.value());
        if (deadline_.passed(parser_.bytes_fed())) {
            return host::Error{deadline_.text(parser_.bytes_fed())};
        }
        auto bytes = stream_->read(deadline_.read_wait_ms(parser_.bytes_fed()));
        if (!bytes) {
            // A server closes the connection after its BYE, so the reason it gave then is reported
            // in place of the bare read error.
            if (!bye_.isEmpty()) {
                return host::Error{"the server ended the session: " + QString::fromUtf8(bye_)};
            }
            // The wait was cut to what the deadline allows, so a read that ran out of time is
            // reported as the deadline, not as a stream error.
            if (deadline_.passed(parser_.bytes_fed())) {
                return host::Error{deadline_.text(parser_.bytes_fed())};
            }
            return host::Error{bytes.error()};
        }
        parser_.feed(bytes.value());
    }
}

void Client::note_untagged(Response& response, const Untagged& on_untagged) {
    if (response.status == "BYE") {
        // An empty text is stored as "BYE" so that a non-empty bye_ can serve as the sign that one
        // was received. The callback does not see a BYE.
        bye_ = response.text.isEmpty() ? QByteArray("BYE") : response.text;
        broken_ = true;
        return;
    }
    // Capabilities arrive in two forms: as a code in a status response, "* OK [CAPABILITY ...]",
    // or as data, "* CAPABILITY ...". Either one replaces the list at once, before the callback
    // runs.
    if (!response.status.isEmpty()) {
        if (capabilities_from_code(response.text, capabilities_)) capabilities_current_ = true;
    } else if (!response.items.empty() && response.items[0].is_atom("CAPABILITY")) {
        read_capabilities(response.items, 1, capabilities_);
        capabilities_current_ = true;
    }
    if (on_untagged) on_untagged(response);
}

// Waits for the "+" that lets the next part go out. A tagged response instead means the server has
// ended the command, so the remaining parts must not be sent.
host::Status Client::wait_for_continuation(const Command& command, const Untagged& on_untagged) {
    for (;;) {
        auto response = next_response();
        if (!response) return host::Error{response.error()};
        Response& r = response.value();
        if (r.kind == Response::Kind::Continuation) return host::ok_status();
        if (r.kind == Response::Kind::Tagged) {
            return host::Error{QString::fromLatin1(command.verb) + " failed: " + server_text(r)};
        }
        note_untagged(r, on_untagged);
    }
}

// Turns a tagged NO or BAD into an error, but returns the whole response on OK, because login and
// uid_copy read codes from its text.
host::Result<Response> Client::run_ok(const Command& command, const Untagged& on_untagged) {
    auto tagged = run_tagged(command, on_untagged);
    if (!tagged) return host::Error{tagged.error()};
    if (tagged.value().status == "OK") return tagged;
    return host::Error{QString::fromLatin1(command.verb) +
                       " failed: " + server_text(tagged.value())};
}

host::Status Client::run(const Command& command, const Untagged& on_untagged) {
    auto tagged = run_ok(command, on_untagged);
    if (!tagged) return host::Error{tagged.error()};
    return host::ok_status();
}

host::Status Client::send(const QByteArray& bytes) {
    auto written = stream_->write(bytes);
    if (!written) broken_ = true;
    return written;
}

// Tags are "m" and a running number, used up even when sending fails, so none repeats on this
// connection until the counter wraps. `line` must bring its own line ending.
host::Result<QByteArray> Client::send_tagged(const QByteArray& line) {
    const QByteArray tag = "m" + QByteArray::number(next_tag_++);
    if (auto s = send(tag + ' ' + line); !s) return host::Error{s.error()};
    return tag;
}

// Returns the tagged response whatever its status; an error here means that the exchange itself
// failed. Callers that need OK go through run_ok, while capability() looks at the status itself.
host::Result<Response> Client::run_tagged(const Command& command, const Untagged& on_untagged) {
    begin_command();
    auto sent = send_tagged(command.parts.empty() ? QByteArray() : command.parts[0]);
    if (!sent) return host::Error{sent.error()};
    const QByteArray tag = sent.value();
    // Each part after the first waits for its own continuation: a command of three parts is sent
    // as part 0, "+", part 1, "+", part 2.
    for (size_t i = 1; i < command.parts.size(); ++i) {
        if (auto s = wait_for_continuation(command, on_untagged); !s) {
            return host::Error{s.error()};
        }
        if (auto s = send(command.parts[i]); !s) return host::Error{s.error()};
    }
    for (;;) {
        auto response = next_response();
        if (!response) return host::Error{response.error()};
        Response& r = response.value();
        if (r.kind == Response::Kind::Untagged) {
            note_untagged(r, on_untagged);
            continue;
        }
        // A stray continuation or an answer with another tag does not end this command.
        if (r.kind == Response::Kind::Continuation || r.tag != tag) continue;
        return std::move(r);
    }
}

host::Status Client::simple(CommandBuilder builder) {
    auto command = builder.build();
    if (!command) return host::Error{command.error()};
    return run(command.value());
}

// Asks only when the list is not known to be current. A refusal still returns ok; an error means
// no tagged answer was received.
host::Status Client::capability() {
    if (capabilities_current_) return host::ok_status();
    auto tagged = run_tagged({{"CAPABILITY\r\n"}, "CAPABILITY"});
    if (!tagged) return host::Error{tagged.error()};
    if (tagged.value().status != "OK") {
        // Some servers answer BAD yet take LOGIN fine: what the greeting said
        // (or nothing known) stands.
        host::log::info("the server refused CAPABILITY; going on with what it greeted with",
                        {{"answer", server_text(tagged.value())}});
    }
    // Asking again would only be refused again.
    capabilities_current_ = true;
    return host::ok_status();
}

void Client::signed_in(const Response& tagged) {
    // What was known before sign-in may have changed with it (RFC 3501 7.1): only
    // a list the server sent with or during its OK stands for the session now.
    if (capabilities_from_code(tagged.text, capabilities_)) capabilities_current_ = true;
}

host::Status Client::login(const QString& user, const QString& password) {
    auto command = CommandBuilder("LOGIN").string(user.toUtf8()).string(password.toUtf8()).build();
    if (!command) return host::Error{command.error()};
    // Cleared before sending, since an untagged list that arrives during the command sets it again
    // through note_untagged. Clearing it afterwards would throw that fresh list away.
    capabilities_current_ = false;
    auto tagged = run_ok(command.value());
    if (!tagged) return host::Error{tagged.error()};
    signed_in(tagged.value());
    return host::ok_status();
}

host::Status Client::authenticate_xoauth2(const QString& user, const QString& access_token) {
    // The literal is split after "\x01" because a hex escape takes in all hex digits that follow,
    // and the "a" of "auth" is one.
    const QByteArray sasl = "user=" + user.toUtf8() +
                            "\x01"
                            "auth=Bearer " +
                            access_token.toUtf8() + "\x01\x01";
    // The SASL answer goes in the second part, after the server's "+"; a failure
    // arrives as another "+" carrying an error document, which takes an empty line.
    Command command{{"AUTHENTICATE XOAUTH2\r\n", sasl.toBase64() + "\r\n"}, "AUTHENTICATE"};
    capabilities_current_ = false;
    // The exchange is run by hand because run_tagged skips a late continuation. Here one needs an
    // answer, or the server would wait for it and the tagged failure would not come.
    begin_command();
    auto sent = send_tagged(command.parts[0]);
    if (!sent) return host::Error{sent.error()};
    const QByteArray tag = sent.value();
    if (auto s = wait_for_continuation(command, {}); !s) return s;
    if (auto s = send(command.parts[1]); !s) return s;
    for (;;) {
        auto response = next_response();
        if (!response) return host::Error{response.error()};
        Response& r = response.value();
        if (r.kind == Response::Kind::Continuation) {
            if (auto s = send("\r\n"); !s) return s;
            continue;
        }
        if (r.kind == Response::Kind::Untagged) {
            note_untagged(r, {});
            continue;
        }
        if (r.tag != tag) continue;
        // The server's error document is not decoded; the message is built from the tagged
        // response.
        if (r.status != "OK") return host::Error{"AUTHENTICATE failed: " + server_text(r)};
        signed_in(r);
        return host::ok_status();
    }
}

host::Result<QStringList> Client::list(const QString& reference, const QString& pattern) {
    auto command =
        CommandBuilder("LIST").string(reference.toUtf8()).string(pattern.toUtf8()).build();
    if (!command) return host::Error{command.error()};
    QStringList names;
    auto status = run(command.value(), [&](Response& r) {
        // In `* LIST (\Noselect) "/" Work` the items are LIST, the attributes, the separator and
        // the name, hence index 3 and at least four items.
        if (r.items.size() >= 4 && r.items[0].is_atom("LIST")) {
            names << QString::fromUtf8(r.items[3].text);
        }
    });
    if (!status) return host::Error{status.error()};
    return names;
}

host::Result<std::vector<ListedMailbox>> Client::list_mailboxes() {
    // list_command chooses its form from the capabilities, so they have to be current before it is
    // built.
    if (auto s = capability(); !s) return host::Error{s.error()};
    std::vector<ListedMailbox> mailboxes;
    auto status = run(list_command(capabilities_), [&](Response& r) {
        if (auto mailbox = listed_mailbox(r)) mailboxes.push_back(std::move(*mailbox));
    });
    if (!status) return host::Error{status.error()};
    return mailboxes;
}

host::Result<MailboxInfo> Client::select(const QString& mailbox) {
    auto command = CommandBuilder("SELECT").string(mailbox.toUtf8()).build();
    if (!command) return host::Error{command.error()};
    MailboxInfo info;
    auto status = run(command.value(), [&](Response& r) {
        // The values come in untagged responses before the tagged OK: "* OK [UIDNEXT 42]" sets
        // uid_next to 42 and "* 12 EXISTS" sets exists to 12. A value that is not sent keeps its
        // default.
        if (r.status == "OK") {
            if (auto next = response_code(r.text, "UIDNEXT")) info.uid_next = parse_uid(*next);
        } else if (r.items.size() >= 2 && r.items[1].is_atom("EXISTS")) {
            bool ok = false;
            const quint32 count = r.items[0].text.toUInt(&ok);
            if (ok && r.items[0].kind == Value::Kind::Atom) info.exists = count;
        }
    });
    if (!status) return host::Error{status.error()};
    return info;
}

host::Result<std::vector<quint32>> Client::uid_search(const Command& command) {
    std::vector<quint32> uids;
    auto status = run(command, [&](Response& r) {
        // The server may spread its answer over several SEARCH responses; their UIDs are appended
        // in the order received. A bare "* SEARCH" adds nothing, so no match is an empty list, not
        // an error.
        if (r.items.empty() || !r.items[0].is_atom("SEARCH")) return;
        for (size_t i = 1; i < r.items.size(); ++i) {
            if (r.items[i].kind != Value::Kind::Atom) continue;
            if (auto uid = parse_uid(r.items[i].text)) uids.push_back(*uid);
        }
    });
    if (!status) return host::Error{status.error()};
    return uids;
}

// Delivers messages while the command is still running, so on_message may have been called even
// when the returned status is an error. body_budget is the total for the bodies kept in this call,
// not a limit per message: with 1000, a body of 600 leaves 400 for the rest.
host::Status Client::uid_fetch(const UidSet& uids, const QByteArray& items,
                               const OnMessage& on_message, qint64 body_budget) {
    const Command command{{"UID FETCH " + uids.text() + ' ' + items + "\r\n"}, "UID FETCH"};
    std::unordered_set<quint32> delivered;
    qint64 unasked = 0;
    // Bounds the next literal by what remains of the budget and never above the connection's own
    // limit; a negative budget counts as 0.
    const auto keep_at_most = [&](qint64 left) {
        parser_.set_literal_limit(
            static_cast<qsizetype>(std::clamp<qint64>(left, 0, max_literal_)));
    };
    // Must precede the command, so that the first body is already held to the budget.
    keep_at_most(body_budget);
    auto status = run(command, [&](Response& r) {
        // In "* 3 FETCH (...)" the items are the sequence number, FETCH and the list of data. The
        // sequence number is not used; messages are told apart by the UID inside the list.
        if (r.items.size() < 3 || !r.items[1].is_atom("FETCH") ||
            r.items[2].kind != Value::Kind::List) {
            return;
        }
        FetchedMessage message = fetched_from(r.items[2].items);
        // Answers nobody asked for (other UIDs, repeats, none at all) are not ours
        // to deliver: a server pushing flag updates sends them too.
        if (!uids.contains(message.uid) || !delivered.insert(message.uid).second) {
            ++unasked;
            return;
        }
        const qint64 size = message.body.has_value() ? message.body.value().size() : 0;
        if (r.skipped_bytes > 0) {
            // Part of its answer was read past: what was kept cannot be trusted whole.
            message = FetchedMessage{message.uid,  {},   std::nullopt,
                                     std::nullopt, true, r.skipped_bytes + size};
        } else if (size > body_budget) {
            // The answer was read whole but its body does not fit: flags and date are kept, the
            // body is dropped and its size reported. The budget is not charged, so a smaller
            // message later can still fit.
            message = FetchedMessage{message.uid,  message.flags, message.internal_date,
                                     std::nullopt, true,          size};
        } else {
            body_budget -= size;
        }
        // The callback runs between two responses, so the lowered limit applies from the next one
        // parsed.
        keep_at_most(body_budget);
        on_message(std::move(message));
    });
    // Restored on failure too, or later commands would inherit what was left of this budget.
    parser_.set_literal_limit(max_literal_);
    if (unasked > 0) {
        host::log::info("ignored FETCH answers that were not asked for", {{"count", unasked}});
    }
    return status;
}

// Collects the messages for callers that want them together; on an error those already received
// are dropped.
host::Result<std::vector<FetchedMessage>> Client::uid_fetch(const UidSet& uids,
                                                            const QByteArray& items) {
    std::vector<FetchedMessage> out;
    auto status = uid_fetch(uids, items, [&](FetchedMessage&& m) { out.push_back(std::move(m)); });
    if (!status) return host::Error{status.error()};
    return out;
}

// `change` goes into the line as it is, for example "+FLAGS (\Seen)", so the caller must pass
// finished IMAP syntax without a line ending.
host::Status Client::uid_store(quint32 uid, const QByteArray& change) {
    return run({{"UID STORE " + QByteArray::number(uid) + ' ' + change + "\r\n"}, "UID STORE"});
}

host::Status Client::uid_move(quint32 uid, const QString& mailbox) {
    return simple(std::move(
        CommandBuilder("UID MOVE").atom(QByteArray::number(uid)).string(mailbox.toUtf8())));
}

// A server that sends no usable COPYUID has still copied the message: the result is then a default
// CopiedUid, not an error.
host::Result<CopiedUid> Client::uid_copy(quint32 uid, const QByteArray& mailbox) {
    auto command = CommandBuilder("UID COPY").atom(QByteArray::number(uid)).string(mailbox).build();
    if (!command) return host::Error{command.error()};
    auto tagged = run_ok(command.value());
    if (!tagged) return host::Error{tagged.error()};
    // [COPYUID validity source-set copy-set]: one UID each here.
    CopiedUid copied;
    if (auto code = response_code(tagged.value().text, "COPYUID")) {
        const QByteArrayList words = code->split(' ');
        // "[COPYUID 5 12 40]" gives validity 5 and the new UID 40; the source UID 12 is not read.
        // Both numbers must parse, so a half-filled result is not returned.
        if (words.size() == 3) {
            const auto validity = parse_uid(words[0]);
            const auto copy = parse_uid(words[2]);
            if (validity && copy) copied = {*validity, *copy};
        }
    }
    return copied;
}

// By the UIDPLUS extension this removes the message only if it is already marked \Deleted, so the
// flag has to be stored first.
host::Status Client::uid_expunge(quint32 uid) {
    return run({{"UID EXPUNGE " + QByteArray::number(uid) + "\r\n"}, "UID EXPUNGE"});
}

host::Status Client::create(const QByteArray& mailbox) {
    return simple(std::move(CommandBuilder("CREATE").string(mailbox)));
}

// The stream is closed whatever the server answered, and the client cannot be used afterwards.
host::Status Client::logout() {
    auto status = run({{"LOGOUT\r\n"}, "LOGOUT"});
    stream_->close();
    broken_ = true;
    // A server may hang up right after its BYE without the tagged OK. The session has ended as
    // asked, so that counts as success.
    if (!status && !bye_.isEmpty()) return host::ok_status();
    return status;
}

}  // namespace mail::imap
