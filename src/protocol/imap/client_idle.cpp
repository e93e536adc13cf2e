// Hearing of changes to the selected mailbox: IDLE (RFC 2177), and NOOP for
// servers without it.
#include <QElapsedTimer>

#include "protocol/imap/client.h"

namespace mail::imap {

namespace {

// Words the error for an IDLE that is not in the phase its caller needs. Refused and Closed quote
// the server's own text, and the two live phases share the closing text with a session that is not
// running.
QString idle_problem(const IdleSession& idle) {
    const QString said = QString::fromUtf8(idle.server_text());
    switch (idle.phase()) {
        case IdleSession::Phase::Refused:
            return kIdleRefused + said;
        case IdleSession::Phase::Closed:
            return "the server ended the session: " + said;
        case IdleSession::Phase::Ended:
            return "the server ended IDLE by itself";
        case IdleSession::Phase::Starting:
        case IdleSession::Phase::Idling:
            break;
    }
    return "IDLE is not running";
}

}  // namespace

host::Status Client::idle_start(const OnMailboxEvent& on_event) {
    begin_command();
    auto sent = send_tagged(idle_command().parts[0]);
    if (!sent) return host::Error{sent.error()};
    // Replaces whatever session an earlier IDLE left behind, so IDLE can be started again after it
    // ended. The new one is tied to the tag just sent.
    idle_.emplace(sent.value());
    while (idle_->phase() == IdleSession::Phase::Starting) {
        auto response = next_response();
        if (!response) return host::Error{response.error()};
        if (auto event = idle_->take(response.value()); event && on_event) on_event(*event);
    }
    if (idle_->phase() == IdleSession::Phase::Idling) return host::ok_status();
    return host::Error{idle_problem(*idle_)};
}

host::Result<bool> Client::idle_wait(int wait_ms, const OnMailboxEvent& on_event) {
    if (!idle_ || idle_->phase() != IdleSession::Phase::Idling) {
        return host::Error{"IDLE is not running"};
    }
    QElapsedTimer clock;
    clock.start();
    bool heard = false;
    for (;;) {
        // Empties the parser before touching the socket: one read can bring several responses, and
        // waiting first would leave those already buffered undelivered until more bytes came.
        for (;;) {
            auto parsed = parser_.next();
            if (!parsed) {
                broken_ = true;  // as next_response: the stream cannot be read on
                return host::Error{parsed.error()};
            }
            if (!parsed.value()) break;
            if (auto event = idle_->take(*parsed.value())) {
                heard = true;
                if (on_event) on_event(*event);
            }
            // Checked after the event is handed over, so a change is delivered even if the same
            // response ends IDLE. The error then takes precedence over heard.
            if (idle_->phase() != IdleSession::Phase::Idling) {
                return host::Error{idle_problem(*idle_)};
            }
        }
        if (heard) return true;
        // What remains of the whole wait, not a new one per read: with wait_ms 30000 and 12000 ms
        // gone, 18000 are left. Bytes that complete no event therefore cannot prolong it, and a
        // wait_ms of 0 looks only at what the parser already holds.
        const qint64 left = wait_ms - clock.elapsed();
        if (left <= 0) return false;
        auto bytes = stream_->read_if_any(static_cast<int>(left));
        if (!bytes) {
            // Closed, failed or interrupted in the middle of IDLE: nothing
            // more can be sent on it.
            broken_ = true;
            return host::Error{bytes.error()};
        }
        if (bytes.value()) parser_.feed(*bytes.value());
    }
}

host::Status Client::idle_done(const OnMailboxEvent& on_event) {
    if (!idle_ || idle_->phase() != IdleSession::Phase::Idling) {
        return host::Error{"IDLE is not running"};
    }
    begin_command();
    if (auto s = send(kIdleDone); !s) return s;
    // Changes the server sent before it saw DONE arrive ahead of the tagged answer and still reach
    // on_event. Ended is the success here, while in idle_wait the same phase is an error.
    while (idle_->phase() == IdleSession::Phase::Idling) {
        auto response = next_response();
        if (!response) return host::Error{response.error()};
        if (auto event = idle_->take(response.value()); event && on_event) on_event(*event);
    }
    if (idle_->phase() == IdleSession::Phase::Ended) return host::ok_status();
    return host::Error{idle_problem(*idle_)};
}

host::Status Client::noop(const OnMailboxEvent& on_event) {
    return run({{"NOOP\r\n"}, "NOOP"}, [&](Response& r) {
        if (auto event = mailbox_event(r); event && on_event) on_event(*event);
    });
}

}  // namespace mail::imap
