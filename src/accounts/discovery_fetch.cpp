/*
 * Performs one GET at a time for discovery and makes it look synchronous by waiting in a local
 * event loop. Signal handlers collect the body and abort the request on a refused redirect, an
 * oversized answer, a time-out or a stop. Aborting also finishes the reply, so each of these paths
 * leaves the loop the same way. The flags set by the handlers then decide between Stopped, Skipped
 * and Body.
 */
#include "accounts/discovery_fetch.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "host/core/log.h"

namespace mail {

namespace {

// How often a waiting request looks at the cancel flag and the clocks.
constexpr int kPollIntervalMs = 50;
// Autoconfig hosts commonly redirect once or twice (to www, to a CDN).
constexpr int kMaxRedirects = 5;
// What the network layer may hold unread, so a large body is never buffered
// beyond the body limit while it arrives.
constexpr qint64 kReadBufferBytes = 64 * 1024;
constexpr const char* kUserAgent = "Mail";

bool is_https(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

// The deadline is a fixed point in time shared by all requests of this fetcher. The cancel flag is
// kept by reference and must outlive it.
DiscoveryFetcher::DiscoveryFetcher(const host::net::TlsSettings& tls,
                                   std::chrono::milliseconds request_timeout,
                                   std::chrono::steady_clock::time_point deadline,
                                   const std::atomic<bool>& cancel)
    : tls_(host::net::client_config(tls)),
      request_timeout_(request_timeout),
      deadline_(deadline),
      cancel_(cancel) {}

bool DiscoveryFetcher::stopped() const {
    return cancel_.load() || std::chrono::steady_clock::now() >= deadline_;
}

FetchResult DiscoveryFetcher::get(const QUrl& url, const RawHeaders& headers) {
    if (stopped()) return {FetchEnd::Stopped, {}};
    if (!is_https(url)) {
        host::log::debug("mail: discovery refused a URL that is not https",
                         {{"url", url.toString()}});
        return {FetchEnd::Skipped, {}};
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(tls_);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    // Under this policy Qt holds each redirect until redirectAllowed() is emitted, which the
    // handler below does for https targets.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    QNetworkReply* reply = manager_.get(request);
    reply->setReadBufferSize(kReadBufferBytes);
    QByteArray body;
    bool too_large = false;
    bool stopped_here = false;

    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (is_https(target)) {
            emit reply->redirectAllowed();
            return;
        }
        host::log::debug("mail: discovery refused a redirect that is not https",
                         {{"url", target.toString()}});
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &too_large] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Ends the request on the announced length alone. An answer without that header is caught
        // by the count in readyRead; exactly 1048576 bytes still pass.
        if (length.isValid() && length.toLongLong() > kMaxDiscoveryBody) {
            too_large = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &body, &too_large] {
        body += reply->readAll();
        if (body.size() > kMaxDiscoveryBody) {
            too_large = true;
            reply->abort();
        }
    });

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    const auto request_deadline = std::chrono::steady_clock::now() + request_timeout_;
    QTimer poll;
    poll.setInterval(kPollIntervalMs);
    // The overall limit is tested first: only it sets stopped_here, which ends discovery. A
    // request that merely used up its own time is aborted without the flag and becomes Skipped, so
    // the next source gets its turn.
    QObject::connect(&poll, &QTimer::timeout, reply, [&] {
        if (stopped()) {
            stopped_here = true;
            reply->abort();
        } else if (std::chrono::steady_clock::now() >= request_deadline) {
            reply->abort();
        }
    });
    poll.start();
    // A reply that is already finished would not emit finished again to quit the loop.
    if (!reply->isFinished()) loop.exec();
    poll.stop();

    // Picks up what arrived after the last readyRead.
    if (!too_large && reply->error() == QNetworkReply::NoError) body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto error = reply->error();
    // Error and status are read before this. Deleting the reply also drops the handlers that refer
    // to this call's local variables.
    delete reply;  // not inside one of its signals: safe to delete now
    // Asked again because the flag or deadline may have changed since the last poll; a stop
    // outranks even a complete body.
    if (stopped_here || stopped()) return {FetchEnd::Stopped, {}};
    if (too_large) {
        host::log::debug("mail: discovery abandoned an oversized answer", {{"host", url.host()}});
        return {FetchEnd::Skipped, {}};
    }
    // Without an HTTP answer the status attribute is unset and reads as 0, which fails the range
    // test.
    if (error != QNetworkReply::NoError || status < 200 || status > 299)
        return {FetchEnd::Skipped, {}};
    return {FetchEnd::Body, std::move(body)};
}

}  // namespace mail
