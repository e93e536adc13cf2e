#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/core/result.h"
#include "protocol/imap/command.h"
#include "protocol/imap/response_parser.h"
#include "protocol/transport.h"

namespace mail::imap {

// One message of a UID FETCH answer.
struct FetchedMessage {
    quint32 uid = 0;
    QByteArrayList flags;
    std::optional<QDateTime> internal_date;  // UTC
    std::optional<QByteArray> body;          // BODY[] when the server sent it
};

struct ConnectOptions {
    QString host;
    quint16 port = 993;
    QSslConfiguration tls;
    // An inactivity limit per step, generous enough for slow servers on slow links.
    int timeout_ms = 120000;
};

// A blocking IMAP4rev1 client for one connection, used from one thread. Every
// method waits for the command's tagged answer; NO and BAD become error texts
// naming the command and quoting the server.
class Client {
  public:
    // Connects with implicit TLS and reads the greeting.
    static host::Result<std::unique_ptr<Client>> connect(const ConnectOptions& options);

    host::Status login(const QString& user, const QString& password);
    host::Status authenticate_xoauth2(const QString& user, const QString& access_token);
    host::Result<QStringList> list(const QString& reference, const QString& pattern);
    host::Status select(const QString& mailbox);
    // A prepared "UID SEARCH ..." command; UIDs in the server's order.
    host::Result<std::vector<quint32>> uid_search(const Command& command);
    host::Result<std::vector<FetchedMessage>> uid_fetch(const QByteArray& set,
                                                        const QByteArray& items);
    host::Status uid_store(quint32 uid, const QByteArray& change);
    host::Status uid_move(quint32 uid, const QString& mailbox);
    host::Status uid_expunge(quint32 uid);
    host::Status logout();

    const QByteArrayList& capabilities() const { return capabilities_; }

  private:
    explicit Client(std::unique_ptr<protocol::TlsStream> stream) : stream_(std::move(stream)) {}
    using Untagged = std::function<void(Response&)>;
    host::Status run(const Command& command, const Untagged& on_untagged = {});
    host::Status simple(CommandBuilder builder);
    host::Result<Response> next_response();
    host::Status wait_for_continuation(const Command& command, const Untagged& on_untagged);
    void note_untagged(Response& response, const Untagged& on_untagged);

    std::unique_ptr<protocol::TlsStream> stream_;
    ResponseParser parser_;
    QByteArrayList capabilities_;
    QByteArray bye_;
    int next_tag_ = 1;
};

// "17-Jul-1996 02:44:25 -0700" as a UTC date-time; none when malformed.
std::optional<QDateTime> parse_internal_date(const QByteArray& text);

}  // namespace mail::imap
