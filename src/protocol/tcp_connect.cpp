/*
 * Opens a TCP connection within one time limit while letting the caller cancel. connect_tcp first
 * waits for a lookup running on a detached thread, then tries the addresses one after another with
 * non-blocking connects. One clock, started on entry, is passed to both stages, and both wait in
 * slices so that the interrupt callback is asked regularly. The descriptor of a successful attempt
 * goes to the caller, who must close it; the others are closed here.
 */
#include "protocol/tcp_connect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace mail::protocol {

namespace {

struct AddressList {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

QString system_error(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

using Addresses = std::unique_ptr<addrinfo, AddressList>;

// A non-empty error marks a failed lookup; addresses is then null.
struct Resolved {
    Addresses addresses;
    QString error;
};

Resolved resolve(const QByteArray& name, const QByteArray& service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(name.constData(), service.constData(), &hints, &found);
    if (code != 0) {
        // EAI_SYSTEM only says that the cause is in errno; the other codes have their own texts
        // from gai_strerror.
        const QString reason = code == EAI_SYSTEM ? system_error(errno) : gai_strerror(code);
        return {nullptr, "DNS lookup failed: " + reason};
    }
    return {Addresses(found), {}};
}

// The system resolver cannot be cut short, so it runs on a thread of its own
// that hands back its one answer; when the caller stops waiting, the thread
// finishes the lookup alone and the answer is dropped with it.
std::optional<Resolved> resolve_interruptibly(const QString& host, quint16 port,
                                              const TcpConnectOptions& options,
                                              const QElapsedTimer& clock, bool& interrupted) {
    std::promise<Resolved> answer;
    std::future<Resolved> pending = answer.get_future();
    // The thread may outlive this call, so it owns the promise and copies of the name and port and
    // refers to nothing on the caller's stack. Dropping the future does not block, because it
    // comes from a promise and not from std::async.
    std::thread([answer = std::move(answer), name = QUrl::toAce(host),
                 service = QByteArray::number(port)]() mutable {
        answer.set_value(resolve(name, service));
    }).detach();
    const auto slice = std::chrono::milliseconds(options.slice_ms);
    while (pending.wait_for(slice) != std::future_status::ready) {
        if (options.interrupted && options.interrupted()) {
            interrupted = true;
            return std::nullopt;
        }
        // The limit is looked at only between slices, so the wait can overrun a little: with a
        // limit of 120 ms and slices of 50 it ends at about 150.
        if (clock.elapsed() >= options.timeout_ms) return std::nullopt;
    }
    return pending.get();
}

enum class Attempt { Connected, Failed, TimedOut, Interrupted };

// One address: a non-blocking connect, then polls of at most slice_ms each.
Attempt try_address(const addrinfo& address, const TcpConnectOptions& options,
                    const QElapsedTimer& clock, int& fd, int& error) {
    // fd is handed back open whatever the outcome after this point; connect_tcp closes it unless
    // the attempt connected.
    fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return Attempt::Failed;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return Attempt::Connected;
    // EINPROGRESS is the normal answer of a non-blocking connect that is still under way; other
    // values mean that this address failed.
    if (errno != EINPROGRESS) {
        error = errno;
        return Attempt::Failed;
    }
    for (;;) {
        if (options.interrupted && options.interrupted()) return Attempt::Interrupted;
        const qint64 left = options.timeout_ms - clock.elapsed();
        if (left <= 0) return Attempt::TimedOut;
        pollfd watch{fd, POLLOUT, 0};
        const int ready = ::poll(&watch, 1, int(std::min<qint64>(left, options.slice_ms)));
        if (ready < 0 && errno != EINTR) {
            error = errno;
            return Attempt::Failed;
        }
        // Either the slice ran out or a signal cut the poll short. Both go round again, where the
        // interrupt and the time left are checked.
        if (ready <= 0) continue;
        socklen_t size = sizeof error;
        // A ready descriptor only says that the attempt is over. SO_ERROR tells how it ended, with
        // 0 for a connection.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        return error == 0 ? Attempt::Connected : Attempt::Failed;
    }
}

}  // namespace

host::Result<int> connect_tcp(const QString& host, quint16 port, const TcpConnectOptions& options) {
    // The limit covers the lookup and all addresses together: if the lookup takes 3 of 10 seconds,
    // the addresses share the remaining 7.
    QElapsedTimer clock;
    clock.start();
    bool interrupted = false;
    std::optional<Resolved> resolved =
        resolve_interruptibly(host, port, options, clock, interrupted);
    // Must come before the next test, because an interrupted lookup and a timed-out one both leave
    // resolved empty.
    if (interrupted) return host::Error{options.interrupted_text};
    if (!resolved) return host::Error{"DNS lookup for " + host + " timed out"};
    if (!resolved->error.isEmpty()) return host::Error{resolved->error};
    const Addresses addresses = std::move(resolved->addresses);
    // Reported only if the address list is empty; otherwise the error of the last failed address
    // replaces it.
    int last_error = ECONNREFUSED;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        int fd = -1;
        int error = 0;
        const Attempt attempt = try_address(*a, options, clock, fd, error);
        if (attempt == Attempt::Connected) return fd;
        if (fd >= 0) ::close(fd);
        if (attempt == Attempt::Interrupted) return host::Error{options.interrupted_text};
        // Ends the loop instead of going on to the next address, since the shared clock has no
        // time left for it either.
        if (attempt == Attempt::TimedOut)
            return host::Error{"connection to " + host + " timed out"};
        last_error = error;
    }
    return host::Error{system_error(last_error)};
}

}  // namespace mail::protocol
