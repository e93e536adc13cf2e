#pragma once

#include <QString>
#include <functional>

#include "host/core/result.h"

namespace mail::protocol {

// How long a connect may take, and what ends it early.
struct TcpConnectOptions {
    int timeout_ms = 0;
    // How often `interrupted` is asked while the connection is pending.
    int slice_ms = 50;
    std::function<bool()> interrupted;
    // The error text when `interrupted` answered true.
    QString interrupted_text;
};

// A connected TCP descriptor (non-blocking, close-on-exec) for host and port,
// trying each resolved address in turn. Unlike Qt's blocking connect, whose
// time-out abandons the attempt, this waits in slices and asks `interrupted`
// between them, so a host that drops every packet, or a resolver that does
// not answer, can be given up on at once.
host::Result<int> connect_tcp(const QString& host, quint16 port, const TcpConnectOptions& options);

}  // namespace mail::protocol
