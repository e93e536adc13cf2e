#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/core/result.h"
#include "protocol/imap/command.h"
#include "protocol/imap/fetch_response.h"
#include "protocol/imap/idle.h"
#include "protocol/imap/mailbox_list.h"
#include "protocol/imap/mailbox_status.h"
#include "protocol/imap/response_parser.h"
#include "protocol/imap/sync_state.h"
#include "protocol/imap/uid_set.h"
#include "protocol/step_deadline.h"
#include "protocol/transport.h"

namespace mail::imap {

struct ConnectOptions {
    QString host;
    quint16 port = 993;
    QSslConfiguration tls;
    // An inactivity limit per step, generous enough for slow servers on slow
    // links; every command also gets this long before it must show progress.
    int timeout_ms = 120000;
    // The largest literal (message body) kept; larger ones are read past.
    qsizetype max_literal = ResponseParser::kMaxLiteral;
    // Asked while any step waits; true ends it at once (protocol::kInterrupted).
    protocol::Interrupt interrupt;
};

// The error text of a greeting that says BYE starts with this, followed by the
// server's own reason: callers show it as it is instead of guessing a cause.
inline constexpr char kGreetingBye[] = "the server turned the connection away: ";

// What SELECT reported about the mailbox, when the server said it.
struct MailboxInfo {
    std::optional<quint32> exists;
    std::optional<quint32> uid_next;
};

// The copy a UID COPY made: its mailbox's UIDVALIDITY and its UID, both zero
// where the server did not say (no UIDPLUS).
struct CopiedUid {
    quint32 uid_validity = 0;
    quint32 uid = 0;
};

// A blocking IMAP4rev1 client for one connection, used from one thread. Every
// method waits for the command's tagged answer; NO and BAD become error texts
// naming the command and quoting the server.
class Client {
  public:
    // A command must average at least this many bytes a second once its grace
    // (the inactivity limit) is over, so a server dripping a byte now and then
    // cannot hold the engine, which runs one command at a time, forever.
    static constexpr qint64 kMinimumRate = protocol::StepDeadline::kMinimumRate;
    // What one UID FETCH keeps of message bodies in all: the window holds every
    // fetched message in memory, so past this the machine suffers more than the
    // user gains. Bodies beyond it are read past and reported as skipped.
    static constexpr qint64 kFetchBodyBudget = 256LL * 1024 * 1024;

    // Connects with implicit TLS and reads the greeting.
    static host::Result<std::unique_ptr<Client>> connect(const ConnectOptions& options);

    // The greeting was PREAUTH: the session is signed in already.
    bool preauthenticated() const { return preauthenticated_; }
    // Asks for the capabilities unless those of the session as it is now are
    // known: from the greeting before sign-in, from the sign-in's OK
    // ([CAPABILITY ...], RFC 3501 7.1) or an untagged CAPABILITY after it. A
    // server that answers NO or BAD leaves what its greeting said, and that is
    // no error; only a failed connection is.
    host::Status capability();
    // Both take the capabilities the server lists in their OK.
    host::Status login(const QString& user, const QString& password);
    host::Status authenticate_xoauth2(const QString& user, const QString& access_token);
    host::Result<QStringList> list(const QString& reference, const QString& pattern);
    // Every mailbox of the account with its attributes, in the server's order.
    // Asks for the capabilities first unless the sign-in listed them: those of
    // the greeting may predate it, and SPECIAL-USE is often announced only after.
    host::Result<std::vector<ListedMailbox>> list_mailboxes();
    // The same with the messages and unseen messages of the selectable
    // mailboxes in `counts`, for one round trip more at most: LIST-STATUS
    // (RFC 5819) where the server announces it, else STATUS commands sent
    // together (client_status.cpp). A mailbox whose STATUS the server refused
    // has no entry; that fails nothing.
    host::Result<std::vector<ListedMailbox>> list_mailboxes(std::vector<MailboxStatus>& counts);
    // STATUS (MESSAGES UNSEEN) of each mailbox, pipelined; the answers the
    // server gave, in its order. Only a failed connection is an error.
    host::Result<std::vector<MailboxStatus>> statuses(const std::vector<QByteArray>& mailboxes);
    host::Result<MailboxInfo> select(const QString& mailbox);
    // A prepared "UID SEARCH ..." command; valid UIDs in the server's order.
    host::Result<std::vector<quint32>> uid_search(const Command& command);
    // Each message as its response arrives, so no more than one raw body is held
    // at a time. Only UIDs in the set are delivered, each once. A message whose
    // answer was too large to keep (body or line) arrives with body_skipped.
    using OnMessage = std::function<void(FetchedMessage&&)>;
    host::Status uid_fetch(const UidSet& uids, const QByteArray& items, const OnMessage& on_message,
                           qint64 body_budget = kFetchBodyBudget);
    // The same, collected; for small answers.
    host::Result<std::vector<FetchedMessage>> uid_fetch(const UidSet& uids,
                                                        const QByteArray& items);
    host::Status uid_store(quint32 uid, const QByteArray& change);
    host::Status uid_move(quint32 uid, const QString& mailbox);
    // UID COPY (RFC 3501 6.4.7), for servers without MOVE: where the copy is,
    // as the OK's COPYUID (RFC 4315) says.
    host::Result<CopiedUid> uid_copy(quint32 uid, const QByteArray& mailbox);
    host::Status uid_expunge(quint32 uid);
    // CREATE (RFC 3501 6.3.3) of a mailbox named as the server names them.
    host::Status create(const QByteArray& mailbox);
    // A server that says BYE and hangs up before its tagged OK has still logged
    // the session out.
    host::Status logout();

    const QByteArrayList& capabilities() const { return capabilities_; }
    // False once the connection can carry no further command: the stream failed
    // or fell silent past its deadline, the server said BYE, or the session was
    // logged out. A NO or BAD answer leaves it usable.
    bool connected() const { return !broken_; }

    // Synchronisation (client_sync.cpp).
    using OnResponse = std::function<void(Response&)>;
    bool has_capability(const QByteArray& name) const;  // name in upper case
    // ENABLE (RFC 5161) one extension, such as QRESYNC; sent once a session.
    host::Status enable(const QByteArray& extension);
    // SELECT with (CONDSTORE) when condstore is set, or with the QRESYNC
    // parameters when known is given (after ENABLE QRESYNC); the untagged
    // answers that are not SELECT's own (VANISHED, FETCH) go to on_data.
    host::Result<SelectedMailbox> select_for_sync(const QByteArray& mailbox, bool condstore,
                                                  const std::optional<KnownState>& known,
                                                  const OnResponse& on_data);
    // "UID FETCH set items": every untagged answer goes to on_data as it
    // arrives; literals over literal_limit are read past (left skipped).
    host::Status uid_fetch_each(const QByteArray& set, const QByteArray& items,
                                const OnResponse& on_data, qsizetype literal_limit);
    // "UID FETCH sets[i] items" for each set, pipelined: the next command is
    // sent before the caller handles the answers to the one before, so the
    // server prepares them while the caller stores. A server may work on both
    // at once and mix their answers, so on_data gets every untagged answer as
    // it comes and the caller tells them apart by UID; once command i's tagged
    // OK arrived (all its answers with it), on_done(i) is called. An error it
    // returns, or a command the server refuses, ends the run with that error;
    // what is still in flight is read and dropped.
    // Every UID of the selected mailbox, ascending, by one ESEARCH (RFC 4731)
    // answer of ranges: far less to send and read than a UID FETCH of them all.
    // Needs the ESEARCH capability. More than at_most UIDs (the server lying
    // about its ranges) is an error, so a few bytes never become gigabytes.
    host::Result<std::vector<quint32>> uid_search_all(size_t at_most);
    using OnBatchDone = std::function<host::Status(size_t)>;
    host::Status uid_fetch_pipelined(const std::vector<QByteArray>& sets, const QByteArray& items,
                                     const OnResponse& on_data, const OnBatchDone& on_done,
                                     qsizetype literal_limit);

    // Waiting for news (client_idle.cpp). Changes the server reports go to
    // on_event as they arrive.
    using OnMailboxEvent = std::function<void(const MailboxEvent&)>;
    // IDLE (RFC 2177) on the selected mailbox; ok once the server idles.
    host::Status idle_start(const OnMailboxEvent& on_event);
    // Waits at most wait_ms for the idling server to report something; true
    // when it did (everything that had arrived is delivered first), false when
    // it stayed quiet. The connection's interrupt cuts the wait short with
    // protocol::kInterrupted. A server that ends IDLE by itself is an error.
    host::Result<bool> idle_wait(int wait_ms, const OnMailboxEvent& on_event);
    // DONE, and the tagged answer that ends IDLE.
    host::Status idle_done(const OnMailboxEvent& on_event);
    // NOOP: the way to hear of changes on a server without IDLE.
    host::Status noop(const OnMailboxEvent& on_event);

    // Filing a message (client_append.cpp). flags is a list's contents, such as
    // "\Seen"; the message goes as a literal, byte for byte.
    host::Status append(const QByteArray& mailbox, const QByteArray& flags,
                        const QByteArray& message);

  private:
    Client(std::unique_ptr<protocol::TlsStream> stream, const ConnectOptions& options);
    using Untagged = std::function<void(Response&)>;
    void begin_command();
    // Every byte a command sends goes through these: a write that fails leaves
    // the stream in an unknown state, so the connection is marked broken and
    // carries nothing more. send_tagged puts a fresh tag before the line and
    // returns it.
    host::Status send(const QByteArray& bytes);
    host::Result<QByteArray> send_tagged(const QByteArray& line);
    host::Status run(const Command& command, const Untagged& on_untagged = {});
    // As run, keeping the tagged OK for the codes it carries.
    host::Result<Response> run_ok(const Command& command, const Untagged& on_untagged = {});
    // The command's tagged answer whatever its status; an error only when none came.
    host::Result<Response> run_tagged(const Command& command, const Untagged& on_untagged = {});
    host::Status simple(CommandBuilder builder);
    host::Result<Response> next_response();
    host::Result<Response> read_response();
    host::Status wait_for_continuation(const Command& command, const Untagged& on_untagged);
    void note_untagged(Response& response, const Untagged& on_untagged);
    void signed_in(const Response& tagged);

    std::unique_ptr<protocol::TlsStream> stream_;
    ResponseParser parser_;
    QByteArrayList capabilities_;
    QByteArrayList enabled_;  // what ENABLE was answered OK for
    QByteArray bye_;
    int next_tag_ = 1;
    protocol::StepDeadline deadline_;
    qsizetype max_literal_;
    bool preauthenticated_ = false;
    // capabilities_ describe the session as it is now, so CAPABILITY need not be sent.
    bool capabilities_current_ = false;
    std::optional<IdleSession> idle_;
    bool broken_ = false;
};

}  // namespace mail::imap
