// Renders hostile mail HTML in the document engine while a local HTTP server
// counts every connection and request: with remote content blocked nothing
// may reach it; once unblocked, only the message's <img> images may.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "host/ui/web/document_engine.h"

namespace {

using host::web::DocumentEngine;

// A tiny HTTP/1.0 server: records each request path; answers PNG images under
// /img/ and short texts elsewhere.
class CountingServer {
  public:
    // No port is given, so the system picks a free one and parallel runs don't collide; tests read
    // it from port().
    CountingServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
    }
    quint16 port() const { return server_.serverPort(); }
    // Counted apart from the paths, so a connection that never sends a request is still noticed.
    int connections() const { return connections_; }
    const QStringList& paths() const { return paths_; }

  private:
    void accept() {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections_;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request can arrive in several pieces, so they are collected per socket until
                // the blank line that ends the headers.
                buffer_[socket] += socket->readAll();
                if (!buffer_[socket].contains("\r\n\r\n")) return;
                const QList<QByteArray> line =
                    buffer_[socket].left(buffer_[socket].indexOf("\r\n")).split(' ');
                // The second word of the request line is the path; value() gives an empty one if
                // the line is malformed.
                const QString path = QString::fromLatin1(line.value(1));
                paths_ << path;
                respond(socket, path);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    void respond(QTcpSocket* socket, const QString& path) {
        QByteArray body = "hello";
        QByteArray type = "text/plain";
        if (path.startsWith("/img/")) {
            QImage image(16, 16, QImage::Format_RGB32);
            // Pure red occurs nowhere else in the test document, so red_pixels() can recognise
            // these images once drawn.
            image.fill(QColor(255, 0, 0));
            QBuffer out(&body);
            body.clear();
            out.open(QIODevice::WriteOnly);
            image.save(&out, "PNG");
            type = "image/png";
        }
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the pending bytes are written, and makes each request need its own
        // connection.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    int connections_ = 0;
    QStringList paths_;
    QHash<QTcpSocket*, QByteArray> buffer_;
};

// The reader's document and rules, as the reader builds them.
QString policy(bool block_remote) {
    // Everything is denied by default; the two variants differ only in whether images and media
    // may come from the network.
    return QString(
               "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
               "child-src 'none'; connect-src 'none'; base-uri 'none'; form-action 'none'; "
               "style-src 'unsafe-inline' data:; font-src data:; ") +
           (block_remote ? "img-src data:; media-src data:;"
                         : "img-src data: https: http:; media-src data: https:;");
}

// Blocking matches each http and https address whatever it is for. The other variant lists just
// scripts, style sheets, fonts and raw requests, which leaves images through.
QString rules(bool block_remote) {
    return block_remote
               ? R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])"
               : R"([{"trigger":{"url-filter":"^https?://","resource-type":["script","style-sheet","font","raw"]},"action":{"type":"block"}}])";
}

// The policy comes first in the head so it is in force before any of the body is parsed. Base64
// spares the markup from URL escaping.
QString document_url(const QString& body, bool block_remote) {
    const QString html =
        "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" +
        policy(block_remote) +
        "\"><meta name=\"referrer\" content=\"no-referrer\"><meta charset=\"utf-8\"><style>"
        "html,body{margin:0;padding:16px;background:#1b1d22;color:#e6e8ee}</style></head><body>" +
        body + "</body></html>";
    return "data:text/html;charset=utf-8;base64," + QString::fromLatin1(html.toUtf8().toBase64());
}

// Tries many ways HTML and CSS can cause a request. Each path names the construct it came from, so
// a failing test shows which one got through.
QString hostile_body(quint16 port) {
    const QString base = QString("http://127.0.0.1:%1").arg(port);
    return QString(R"html(
<meta http-equiv="refresh" content="0;url=BASE/refresh/now">
<link rel="stylesheet" href="BASE/css/link.css">
<link rel="preload" as="image" href="BASE/preload/p.png">
<link rel="icon" href="BASE/icon/favicon.png">
<style>@import url("BASE/css/import.css");
  body { background-image: url(BASE/css/body-bg.png) }
  @font-face { font-family: Tracker; src: url(BASE/font/tracker.woff2) }
  p.t { font-family: Tracker; background: url('BASE/css/p-bg.png') }</style>
<script src="BASE/js/external.js"></script>
<script>new Image().src = "BASE/js/beacon"; fetch("BASE/js/fetch");</script>
<p class="t" style="background-image:url(BASE/css/inline-bg.png)">Hello there.</p>
<img src="BASE/img/first.png" width="16" height="16" alt="first">
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" srcset="BASE/srcset/2x.png 2x">
<img src="BASE/img/second.png">
<iframe src="BASE/frame/page.html"></iframe>
<object data="BASE/object/plugin.swf"></object>
<embed src="BASE/embed/plugin.swf">
<video poster="BASE/media/poster.png" src="BASE/media/clip.mp4"></video>
<audio src="BASE/media/sound.mp3"></audio>
<table background="BASE/table/bg.png"><tr><td background="BASE/table/cell.png">cell</td></tr></table>
<form action="BASE/form/submit"><input type="image" src="BASE/form/button.png"></form>
<a href="BASE/link/click" ping="BASE/link/ping">a link</a>
)html")
        .replace("BASE", base);
}

// Lets queued network work run: until the engine has nothing in flight, and
// then a little longer so a stray request would still be seen.
void settle(DocumentEngine& engine) {
    // Gives up after 15 seconds, so a load that never finishes fails a test instead of hanging it.
    QDeadlineTimer deadline(15000);
    while (engine.pending_loads() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The engine can't report requests it doesn't know about, so the server gets 300 ms more to
    // see them.
    QElapsedTimer grace;
    grace.start();
    while (grace.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Draws at the viewport size on black and counts exact matches, so a scaled or blended edge would
// not count.
int red_pixels(DocumentEngine& engine) {
    QImage image(400, 500, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    host::PainterCanvas canvas(painter);
    engine.draw(canvas, host::Theme::dark());
    painter.end();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(255, 0, 0)) ++red;
    return red;
}

// The order matters: the rules have to be in place before the document is loaded, or its first
// requests would be judged without them.
void load(DocumentEngine& engine, quint16 port, bool block_remote) {
    engine.set_viewport(QRectF(0, 0, 400, 500), 1.0);
    engine.send(host::SetContentRules{std::make_shared<const QString>(rules(block_remote))});
    engine.send(host::LoadUrl{document_url(hostile_body(port), block_remote)});
    red_pixels(engine);  // lays out and paints, as the reader would
}

TEST(HostileHtml, BlockedRemoteContentSendsNoRequestAtAll) {
    CountingServer server;
    // Port 0 would mean the server isn't listening, and then seeing no connections would prove
    // nothing.
    ASSERT_NE(server.port(), 0);
    DocumentEngine engine;
    load(engine, server.port(), true);
    settle(engine);
    EXPECT_EQ(server.connections(), 0) << server.paths().join(", ").toStdString();
    EXPECT_EQ(red_pixels(engine), 0);
    // Blocking must not cost the reader the text of the message.
    EXPECT_TRUE(engine.plain_text().contains("Hello there."));
    EXPECT_FALSE(engine.plain_text().contains("fetch("));  // script text is never shown
}

TEST(HostileHtml, UnblockedLoadsOnlyTheImages) {
    CountingServer server;
    DocumentEngine engine;
    load(engine, server.port(), false);
    settle(engine);
    QStringList paths = server.paths();
    // The two requests may arrive in either order.
    paths.sort();
    // The higher-density srcset candidate isn't fetched, as that image already has an inline
    // source and the scale is 1.0.
    EXPECT_EQ(paths, QStringList({"/img/first.png", "/img/second.png"}));
    EXPECT_EQ(server.connections(), 2);
    // One image covers 16 × 16 = 256 pixels at most, so more than that takes both.
    EXPECT_GT(red_pixels(engine), 16 * 16);  // both images arrived and are drawn
}

TEST(HostileHtml, PolicyStillForbidsImagesWhenTheRulesAllowThem) {
    // Rules that allow images do not override a document policy that forbids them.
    CountingServer server;
    DocumentEngine engine;
    engine.set_viewport(QRectF(0, 0, 400, 500), 1.0);
    engine.send(host::SetContentRules{std::make_shared<const QString>(rules(false))});
    // The policy is the blocking one while the rules above are permissive, so a request has to
    // pass both.
    engine.send(host::LoadUrl{document_url(hostile_body(server.port()), true)});
    red_pixels(engine);
    settle(engine);
    EXPECT_EQ(server.connections(), 0);
}

// Rules that can't be parsed must not count as no rules: even with a policy that permits images,
// nothing is fetched.
TEST(HostileHtml, BrokenRulesBlockEverything) {
    CountingServer server;
    DocumentEngine engine;
    engine.send(host::SetContentRules{std::make_shared<const QString>("[{not json")});
    engine.send(host::LoadUrl{document_url(hostile_body(server.port()), false)});
    red_pixels(engine);
    settle(engine);
    EXPECT_EQ(server.connections(), 0);
}

TEST(HostileHtml, ReloadingBlockedDropsImagesInFlight) {
    CountingServer server;
    DocumentEngine engine;
    load(engine, server.port(), false);
    // No events are processed between the two loads, so the first document's images can't have
    // been received yet. They must neither be drawn later nor keep pending_loads() above zero.
    load(engine, server.port(), true);  // the user blocked again before anything arrived
    settle(engine);
    EXPECT_EQ(red_pixels(engine), 0);
    EXPECT_EQ(engine.pending_loads(), 0);
}

// An inline picture "side" pixels square in a few bytes of SVG; "n" keeps
// each one's URL distinct.
QString svg_image(int side, int n) {
    // The number goes into an SVG comment, which changes the encoded URL but not the picture, so
    // equal images can't be counted as one.
    const QByteArray svg = QString(
                               "<svg xmlns='http://www.w3.org/2000/svg' width='%1' "
                               "height='%1'><!--%2--></svg>")
                               .arg(side)
                               .arg(n)
                               .toUtf8();
    return "<img src=\"data:image/svg+xml;base64," + QString::fromLatin1(svg.toBase64()) + "\">";
}

// Pixels cost four bytes each. With a limit of 1,000,000, the first image would need 2000 × 2000 ×
// 4 = 16,000,000 and is refused; two small ones take 720,000, and a third would make 1,080,000.
// The refused image must use up none of the budget.
TEST(HostileHtml, DecodedImagesStayWithinTheDocumentsBudget) {
    host::web::RemoteLimits limits;
    limits.max_decoded_image_bytes = 1000 * 1000;
    DocumentEngine engine(limits);
    engine.set_viewport(QRectF(0, 0, 400, 500), 1.0);
    engine.send(host::SetContentRules{std::make_shared<const QString>(rules(true))});
    QString body = svg_image(2000, 0);  // 16 MB decoded: refused from its declared size
    for (int i = 1; i <= 5; ++i)
        body += svg_image(300, i);  // 360,000 bytes each: two fit
    engine.send(host::LoadUrl{document_url(body + "<p>text</p>", true)});
    red_pixels(engine);
    EXPECT_EQ(engine.decoded_image_bytes(), 2 * 300 * 300 * 4);
    EXPECT_TRUE(engine.plain_text().contains("text"));

    // The next message starts with the whole budget again.
    engine.send(host::LoadUrl{document_url(svg_image(300, 9), true)});
    red_pixels(engine);
    // Counts the new image alone: without a reset it would come on top of the 720,000 bytes and be
    // refused.
    EXPECT_EQ(engine.decoded_image_bytes(), 300 * 300 * 4);
}

// No rules are sent here, so the refusal comes from the kind of address itself. It must also leave
// an error, so the caller can tell it from an empty page.
TEST(HostileHtml, OnlyDataUrlsAreLoaded) {
    CountingServer server;
    DocumentEngine engine;
    engine.send(host::LoadUrl{QString("http://127.0.0.1:%1/page.html").arg(server.port())});
    settle(engine);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_FALSE(engine.load_error().isEmpty());
}

}  // namespace
