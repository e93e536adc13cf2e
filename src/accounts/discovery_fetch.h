#pragma once

// One HTTPS GET for provider discovery, bounded in time, size and scheme.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "host/core/net.h"

namespace mail {

// Autoconfig documents and DNS answers are a few kilobytes; a larger body is
// abandoned as soon as it passes this, so a huge answer costs nothing.
inline constexpr qint64 kMaxDiscoveryBody = qint64(1) << 20;

enum class FetchEnd {
    Body,     // a 2xx answer within the limits
    Skipped,  // transport, TLS, status, size, scheme or per-request time-out: try the next source
    Stopped,  // cancelled or out of overall time: discovery ends
};

struct FetchResult {
    FetchEnd end = FetchEnd::Skipped;
    QByteArray body;
};

using RawHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// Fetches on the thread that creates it; every request waits in its own event
// loop, so the thread needs no running loop of its own.
class DiscoveryFetcher {
  public:
    DiscoveryFetcher(const host::net::TlsSettings& tls, std::chrono::milliseconds request_timeout,
                     std::chrono::steady_clock::time_point deadline,
                     const std::atomic<bool>& cancel);

    // Only https: URLs are fetched, and only redirects to https: are followed.
    FetchResult get(const QUrl& url, const RawHeaders& headers = {});

    // Cancelled or out of overall time.
    bool stopped() const;

  private:
    QNetworkAccessManager manager_;
    QSslConfiguration tls_;
    std::chrono::milliseconds request_timeout_;
    std::chrono::steady_clock::time_point deadline_;
    const std::atomic<bool>& cancel_;
};

}  // namespace mail
