/*
 * Runs the OAuth authorization code flow with PKCE for a desktop program. sign_in listens on a
 * loopback port, sends the browser to the provider with a redirect back to that port, and waits
 * until a request brings the code. exchange_code then trades the code for tokens. Three values tie
 * the steps together: the state must come back unchanged in the redirect, and the redirect address
 * and the PKCE verifier must reach the token endpoint matching what the authorization request
 * announced. The sockets are driven by blocking waits, so no event loop is needed.
 */
#include "accounts/oauth_flow.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QUuid>
#include <memory>

namespace mail {

namespace {

// The longest single wait for a connection, and so how often an idle wait_for_code looks at its
// time limit.
constexpr int kPollMs = 50;
// Bounds each single wait on a browser connection: for its request, for the answer to be written
// and for the close.
constexpr int kRequestReadMs = 2000;

// Sixteen bytes of a random UUID; six of the 128 bits are fixed by the version and variant, which
// leaves 122 random ones.
QByteArray uuid_bytes() {
    return QUuid::createUuid().toRfc4122();
}

// The message goes into the page as HTML, without escaping. The length is taken from the UTF-8
// bytes, not the characters: an ellipsis counts as three, and a smaller number would cut the page
// short in the browser.
QByteArray answer_page(const QString& message) {
    const QByteArray body =
        "<!doctype html><html><head><meta charset=utf-8><title>Quor Mail</title></head>"
        "<body style=\"font-family:system-ui;padding:3rem;text-align:center\">" +
        message.toUtf8() + "</body></html>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Without an event loop the write has to be pushed out by waiting for it. The close may finish at
// once, so the state is tested before waiting for a disconnection that has already happened.
void answer(QTcpSocket& socket, const QString& message) {
    socket.write(answer_page(message));
    socket.waitForBytesWritten(kRequestReadMs);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        socket.waitForDisconnected(kRequestReadMs);
    }
}

// Waiting means that the request had nothing to do with the sign-in and the listener should take
// the next one; the other two end the wait.
enum class Outcome { Waiting, Code, Failed };
struct RedirectResult {
    Outcome outcome = Outcome::Waiting;
    QString text;  // the code, or the failure
};

// One request to the loopback listener: its target's query decides the outcome.
RedirectResult handle_request(QTcpSocket& socket, const QString& expected_state) {
    QByteArray request;
    // Data may have arrived before the socket was handed over. waitForReadyRead waits for new
    // data, so calling it then could use up the whole limit with the request already buffered.
    if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(kRequestReadMs)) {
        request = socket.read(4096);
    }
    const QString text = QString::fromUtf8(request);
    const QString first_line = text.section('\n', 0, 0);
    // From "GET /oauth?code=abc&state=xyz HTTP/1.1" this takes the second word, and the query
    // after "?" is "code=abc&state=xyz". An empty or broken request gives an empty target, which
    // ends as Waiting.
    const QString target = first_line.split(' ', Qt::SkipEmptyParts).value(1);
    const qsizetype mark = target.indexOf('?');
    QString query = mark < 0 ? QString() : target.mid(mark + 1);
    // QUrlQuery leaves "+" as it is, while form encoding uses it for a space. The replacement must
    // come before decoding: a real plus sign is still "%2B" at this point and survives.
    query.replace('+', "%20");
    const QUrlQuery form(query);
    if (form.hasQueryItem("error")) {
        answer(socket, "Sign-in failed. You can close this tab.");
        return {Outcome::Failed,
                "authorization denied: " + form.queryItemValue("error", QUrl::FullyDecoded)};
    }
    if (form.hasQueryItem("code")) {
        // A code is accepted only with the state generated for this sign-in, so a redirect that
        // belongs to another attempt cannot supply one.
        if (form.queryItemValue("state", QUrl::FullyDecoded) != expected_state) {
            answer(socket, "Sign-in state mismatch. Please try again from Mail.");
            return {Outcome::Failed, "authorization state mismatch (possible CSRF)"};
        }
        answer(socket, "Signed in. You can close this tab and return to Mail.");
        return {Outcome::Code, form.queryItemValue("code", QUrl::FullyDecoded)};
    }
    // Browsers also ask for things like a site icon; such a request gets a page and leaves the
    // outcome at Waiting.
    answer(socket, QString::fromUtf8("Waiting for sign-in\u2026"));
    return {};
}

// Serves one connection at a time until a request decides the outcome or the limit passes. The
// limit is tested before each round, so a limit of zero fails without accepting anything.
host::Result<QString> wait_for_code(QTcpServer& server, const QString& state,
                                    std::chrono::seconds limit) {
    QElapsedTimer clock;
    clock.start();
    const qint64 limit_ms = std::chrono::milliseconds(limit).count();
    for (;;) {
        if (clock.elapsed() >= limit_ms) {
            return host::Error{"timed out waiting for the sign-in redirect"};
        }
        // Connections already queued are taken first, because waitForNewConnection waits for a
        // further one.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(kPollMs)) {
            const auto error = server.serverError();
            // A poll that saw nothing reports a time-out or a temporary error.
            if (error != QAbstractSocket::SocketTimeoutError &&
                error != QAbstractSocket::TemporaryError &&
                error != QAbstractSocket::UnknownSocketError) {
                return host::Error{server.errorString()};
            }
            continue;
        }
        // The server is the socket's parent and would keep it until its own end; owning it here
        // frees each connection after its round.
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket) continue;
        const RedirectResult result = handle_request(*socket, state);
        if (result.outcome == Outcome::Failed) return host::Error{result.text};
        if (result.outcome == Outcome::Code) return result.text;
    }
}

}  // namespace

// The URL alphabet without padding lets the text stand in a query unescaped: 16 bytes give 22
// characters, 32 bytes give 43.
QString base64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Two UUIDs make 32 bytes, hence 43 characters, the shortest verifier PKCE allows. The challenge
// hashes the verifier's text, not the bytes it encodes, because the provider repeats the hash on
// the text it receives in exchange_code.
PkcePair make_pkce() {
    PkcePair pair;
    pair.verifier = base64url(uuid_bytes() + uuid_bytes());
    pair.challenge =
        base64url(QCryptographicHash::hash(pair.verifier.toLatin1(), QCryptographicHash::Sha256));
    return pair;
}

QString make_state() {
    return base64url(uuid_bytes());
}

QUrl authorization_url(const OAuthEndpoints& endpoints, const QString& client_id,
                       const QString& redirect_uri, const PkcePair& pkce, const QString& state,
                       const QString& login_hint) {
    host::net::FormPairs pairs = {{"client_id", client_id},
                                  {"response_type", "code"},
                                  {"redirect_uri", redirect_uri},
                                  {"scope", endpoints.scope},
                                  {"code_challenge", pkce.challenge},
                                  {"code_challenge_method", "S256"},
                                  {"state", state}};
    pairs.insert(pairs.end(), endpoints.extra.begin(), endpoints.extra.end());
    if (!login_hint.isEmpty()) pairs.emplace_back("login_hint", login_hint);
    QUrl url = endpoints.authorization;
    // The pairs are percent-encoded already; strict mode makes QUrl take them as encoded text
    // instead of correcting them.
    url.setQuery(QString::fromLatin1(host::net::form_encode(pairs)), QUrl::StrictMode);
    return url;
}

// The order matters: the system picks the port during listen, so the redirect address exists only
// afterwards, and the listener is ready before the browser can come back. Any failure ends the
// attempt with an error, and a new call starts with a new port, state and verifier.
host::Result<OAuthTokens> sign_in(const OAuthContext& context, const QString& client_id,
                                  const QString& login_hint, std::chrono::seconds time_limit) {
    QTcpServer server;  // closed when it goes out of scope, on every path
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return host::Error{"could not bind loopback: " + server.errorString()};
    }
    const QString redirect_uri = QString("http://127.0.0.1:%1/oauth").arg(server.serverPort());
    const PkcePair pkce = make_pkce();
    const QString state = make_state();
    const QUrl url =
        authorization_url(context.endpoints, client_id, redirect_uri, pkce, state, login_hint);
    // Calling an empty std::function would throw, so a missing browser hook is reported as an
    // ordinary error.
    if (!context.open_url) return host::Error{"could not open sign-in browser: no browser"};
    if (auto opened = context.open_url(url); !opened) {
        return host::Error{"could not open sign-in browser: " + opened.error()};
    }
    auto code = wait_for_code(server, state, time_limit);
    if (!code) return host::Error{code.error()};
    // One code is enough, so the port is released before the token request, which may take a
    // while.
    server.close();
    return exchange_code(context, client_id, code.value(), redirect_uri, pkce.verifier);
}

// The redirect address must equal the one in the authorization request, and the verifier must be
// the one behind its challenge, or the provider refuses the code. A body without a usable access
// token becomes an error that quotes the body.
host::Result<OAuthTokens> exchange_code(const OAuthContext& context, const QString& client_id,
                                        const QString& code, const QString& redirect_uri,
                                        const QString& code_verifier) {
    const QByteArray body = host::net::form_encode({{"grant_type", "authorization_code"},
                                                    {"client_id", client_id},
                                                    {"redirect_uri", redirect_uri},
                                                    {"code", code},
                                                    {"code_verifier", code_verifier}});
    auto answer =
        host::net::post_form(context.endpoints.token, body, {context.http_timeout_ms, context.tls});
    if (!answer) return host::Error{answer.error()};
    auto tokens = parse_token_response(answer.value());
    if (!tokens) {
        return host::Error{"token endpoint rejected exchange: " +
                           QString::fromUtf8(answer.value())};
    }
    return *tokens;
}

}  // namespace mail
