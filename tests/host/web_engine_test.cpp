/*
 * Checks the steps between a message's HTML and the screen. Content rules and security policies
 * decide which resources may load, parse_data_url() unpacks inline documents, and a WebView hands
 * commands and events to its engine and opens the links the engine reports. The WebView tests use
 * small engines that only log or answer, while the DocumentEngine tests lay out real HTML. That
 * HTML arrives as data: URLs, so no network is needed.
 */
#include <gtest/gtest.h>

#include "host/ui/canvas.h"
#include "host/ui/web/content_rules.h"
#include "host/ui/web/csp.h"
#include "host/ui/web/data_url.h"
#include "host/ui/web/document_engine.h"
#include "host/ui/web/test_engine.h"
#include "host/ui/web/web_view.h"

namespace {

using host::web::ContentRules;
using host::web::ContentSecurityPolicy;
using host::web::ResourceType;

// The pattern matches http and https addresses, so inline data: resources pass.
const char* kBlockAll = R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])";
// Adds a list of types: an address must match the pattern and its type must be listed. x.js is
// blocked as a script, while x.png from the same host passes because images are not listed.
const char* kBlockActive =
    R"([{"trigger":{"url-filter":"^https?://","resource-type":["script","style-sheet","font","raw"]},"action":{"type":"block"}}])";

TEST(ContentRules, DecideByPatternAndType) {
    struct Case {
        const char* rules;
        const char* url;
        ResourceType type;
        bool blocked;
    };
    const Case cases[] = {
        {kBlockAll, "http://a.example/x.png", ResourceType::Image, true},
        {kBlockAll, "https://a.example/x.css", ResourceType::StyleSheet, true},
        {kBlockAll, "data:image/png;base64,AA==", ResourceType::Image, false},
        {kBlockActive, "https://a.example/x.png", ResourceType::Image, false},
        {kBlockActive, "https://a.example/x.png", ResourceType::Media, false},
        {kBlockActive, "https://a.example/x.js", ResourceType::Script, true},
        {kBlockActive, "http://a.example/x.css", ResourceType::StyleSheet, true},
        {kBlockActive, "http://a.example/f.woff", ResourceType::Font, true},
        {kBlockActive, "http://a.example/api", ResourceType::Raw, true},
        {"[]", "http://a.example/x.png", ResourceType::Image, false},
        // Broken or unknown rule lists fail closed.
        {"{", "http://a.example/x.png", ResourceType::Image, true},
        {R"([{"trigger":{},"action":{"type":"block"}}])", "http://a.example/x.png",
         ResourceType::Image, true},
        {R"([{"trigger":{"url-filter":"x"},"action":{"type":"teleport"}}])", "http://a.example/",
         ResourceType::Image, true},
        // An unknown type name widens the block rather than narrowing it.
        {R"([{"trigger":{"url-filter":".*","resource-type":["hologram"]},"action":{"type":"block"}}])",
         "http://a.example/x.png", ResourceType::Image, true},
    };
    // The parsed object is asked directly, so a broken rule list has to show up as blocking and
    // not merely as a parse error.
    for (const Case& c : cases)
        EXPECT_EQ(ContentRules::parse(c.rules).blocks(QUrl(c.url), c.type), c.blocked)
            << c.rules << " " << c.url;
}

TEST(ContentSecurityPolicy, ReaderPolicies) {
    // Names neither img-src nor media-src, so what a case appends decides about images. Styles and
    // fonts have their own directives and do not fall back to default-src.
    const QString base =
        "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
        "style-src 'unsafe-inline' data:; font-src data:; ";
    struct Case {
        QString policy;
        const char* url;
        ResourceType type;
        bool allowed;
    };
    // A source path that ends in a slash matches as a prefix, so /img/a.png passes and /other.png
    // does not. "*.example" covers cdn.example but not cdn.other. A bare "*" does not cover data:,
    // which has to be named. No document address is given, so 'self' does not match the remote
    // host. An empty policy restricts nothing.
    const Case cases[] = {
        {base + "img-src data:; media-src data:;",
         "data:image/png;base64,AA==", ResourceType::Image, true},
        {base + "img-src data:; media-src data:;", "https://a.example/x.png", ResourceType::Image,
         false},
        {base + "img-src data: https: http:;", "https://a.example/x.png", ResourceType::Image,
         true},
        {base + "img-src data: https: http:;", "http://a.example/x.png", ResourceType::Image, true},
        {base + "img-src data: https: http:;", "http://a.example/x.js", ResourceType::Script,
         false},
        {base + "img-src data: https: http:;", "http://a.example/x.css", ResourceType::StyleSheet,
         false},
        {base + "img-src data: https: http:;", "data:text/css,p{}", ResourceType::StyleSheet, true},
        {base + "img-src data: https: http:;", "http://a.example/", ResourceType::Document, false},
        {base, "http://a.example/x.png", ResourceType::Image, false},  // falls back to default-src
        {"img-src https://cdn.example/img/", "https://cdn.example/img/a.png", ResourceType::Image,
         true},
        {"img-src https://cdn.example/img/", "https://cdn.example/other.png", ResourceType::Image,
         false},
        {"img-src *.example", "https://cdn.example/a.png", ResourceType::Image, true},
        {"img-src *.example", "https://cdn.other/a.png", ResourceType::Image, false},
        {"img-src 'self'", "https://cdn.example/a.png", ResourceType::Image, false},
        {"img-src *", "data:image/png;base64,AA==", ResourceType::Image, false},
        {"", "https://a.example/x.png", ResourceType::Image, true},
    };
    for (const Case& c : cases) {
        // Policies add up within one object, so each case needs a new one; otherwise an earlier
        // strict policy would decide the later cases.
        ContentSecurityPolicy csp;
        csp.add(c.policy);
        EXPECT_EQ(csp.allows(QUrl(c.url), c.type), c.allowed)
            << c.policy.toStdString() << " " << c.url;
    }
}

TEST(ContentSecurityPolicy, EveryDeclaredPolicyIsEnforced) {
    // A message cannot loosen the reader's policy by adding its own meta tag.
    const QString html =
        "<head><meta http-equiv=\"Content-Security-Policy\" content=\"img-src data:\"></head>"
        "<body><meta http-equiv='content-security-policy' content='img-src * data:'>";
    // A resource must pass both policies. The https image passes the second through "*" but fails
    // the first, which lists only data:. The data: image passes both, because the second names
    // data: as well. The tags also differ in letter case and quotes, and both must be found.
    const auto csp = ContentSecurityPolicy::from_document(html);
    EXPECT_FALSE(csp.allows(QUrl("https://a.example/x.png"), ResourceType::Image));
    EXPECT_TRUE(csp.allows(QUrl("data:image/png;base64,AA=="), ResourceType::Image));
}

TEST(DataUrl, Decodes) {
    struct Case {
        const char* url;
        bool ok;
        const char* type;
        QByteArray data;
    };
    // The media type comes back without its parameters, and a missing type means text/plain.
    // Percent escapes are decoded when the data is not base64. Bad base64, another scheme or a
    // missing comma makes the whole parse fail.
    const Case cases[] = {
        {"data:text/html;charset=utf-8;base64,PGI+aGk8L2I+", true, "text/html", "<b>hi</b>"},
        {"data:,a%20b", true, "text/plain", "a b"},
        {"data:text/css,p%7Bcolor:red%7D", true, "text/css", "p{color:red}"},
        {"data:text/html;base64,@@@", false, "", ""},
        {"http://a.example/", false, "", ""},
        {"data:text/html", false, "", ""},
    };
    for (const Case& c : cases) {
        auto parsed = host::web::parse_data_url(c.url, 1024);
        ASSERT_EQ(parsed.ok(), c.ok) << c.url;
        // A failed result holds no value to compare.
        if (!c.ok) continue;
        EXPECT_EQ(parsed.value().media_type, c.type);
        EXPECT_EQ(parsed.value().data, c.data);
    }
    // The 2000 bytes exceed the limit of 1024, and the URL is refused, not cut short.
    EXPECT_FALSE(host::web::parse_data_url("data:," + QString(2000, 'a'), 1024).ok());
}

TEST(Links, OnlyWebAndMailLinksOpen) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/a", true},
        {"http://example.com/", true},
        {"mailto:someone@example.com", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"data:text/html,hi", false},
        {"/relative/path", false},
        {"ftp://example.com/", false},
        {"http://", false},
        {"smb://server/share", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::is_openable_link(QUrl(c.url)), c.opens) << c.url;
}

// An engine that reports a click on whatever link it was told to.
class ClickEngine : public host::TestEngine {
  public:
    explicit ClickEngine(QUrl link) : link_(std::move(link)) {}
    // The event is not looked at: each one is answered as handled and carrying the link, which
    // leaves the decision about opening to the view.
    host::WebInputResult handle_event(const host::InputEvent&) override { return {true, link_}; }

  private:
    QUrl link_;
};

TEST(WebView, OpensClickedLinksThroughTheOpenerOnlyWhenAllowed) {
    for (const auto& [link, opens] :
         {std::pair{"https://example.com/", true}, std::pair{"javascript:void(0)", false}}) {
        host::WebView view(std::make_unique<ClickEngine>(QUrl(link)));
        QList<QUrl> opened;
        view.set_link_opener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        host::PointerEvent up;
        up.kind = host::PointerEvent::Kind::Up;
        // A refused link still uses up the event; the only difference is that the opener is not
        // called.
        EXPECT_EQ(view.handle_event(up), host::EventResult::Handled);
        EXPECT_EQ(opened.size(), opens ? 1 : 0) << link;
    }
}

TEST(WebView, PassesCommandsToTheEngineInOrder) {
    // The view takes ownership of the engine, so the test keeps its own share of the log to read
    // what arrived.
    auto log = std::make_shared<host::TestEngine::Log>();
    host::WebView view(std::make_unique<host::TestEngine>(log));
    view.with_test_id("mail_html_body");
    EXPECT_FALSE(view.renders());
    EXPECT_EQ(view.test_id(), "mail_html_body");
    // The rules go first so that they are in force when the load starts; rules that arrive later
    // cannot stop what was already fetched.
    view.send(host::SetContentRules{std::make_shared<const QString>(kBlockAll)});
    view.send(host::LoadUrl{"data:text/html,hi"});
    ASSERT_EQ(log->size(), 2u);
    EXPECT_TRUE(std::holds_alternative<host::SetContentRules>(log->at(0)));
    EXPECT_EQ(std::get<host::LoadUrl>(log->at(1)).url, "data:text/html,hi");
    view.set_viewport(QRectF(10, 20, 300, 200), 1.0);
    // The cast is valid because this view was built with a TestEngine.
    EXPECT_EQ(static_cast<host::TestEngine&>(view.engine()).viewport(), QRectF(10, 20, 300, 200));
}

// Base64 spares the HTML from escaping: a "#" or "%" in it would otherwise change the meaning of
// the URL. The bytes are UTF-8, as the declared charset says.
QString html_url(const QString& html) {
    return "data:text/html;charset=utf-8;base64," + QString::fromLatin1(html.toUtf8().toBase64());
}

TEST(DocumentEngine, ClickOnALinkActivatesIt) {
    host::web::DocumentEngine engine;
    engine.set_viewport(QRectF(100, 50, 400, 300), 1.0);
    engine.send(host::LoadUrl{html_url(
        "<p style='font-size:30px'><a href='https://example.com/next'>WWWWWWWWWW</a></p>")});
    host::PointerEvent down;
    down.kind = host::PointerEvent::Kind::Down;
    down.button = Qt::LeftButton;
    // Pointer positions are in window coordinates. The viewport corner (100, 50) plus the steps
    // given here makes (136, 81), a point on the large letters of the link.
    down.position = QPointF(100 + 16 + 20, 50 + 16 + 15);
    host::PointerEvent up = down;
    up.kind = host::PointerEvent::Kind::Up;
    EXPECT_TRUE(engine.handle_event(down).handled);
    // The link is reported on release, once press and release have both landed on it.
    const auto result = engine.handle_event(up);
    ASSERT_TRUE(result.activated_link.has_value());
    EXPECT_EQ(result.activated_link->toString(), "https://example.com/next");

    // A press on the link released elsewhere opens nothing.
    engine.handle_event(down);
    // Still inside the viewport, which reaches to (500, 350), but away from the link.
    up.position = QPointF(480, 330);
    EXPECT_FALSE(engine.handle_event(up).activated_link.has_value());
}

TEST(DocumentEngine, ScrollsLongDocumentsWithinBounds) {
    host::web::DocumentEngine engine;
    engine.set_viewport(QRectF(0, 0, 300, 200), 1.0);
    QString body;
    for (int i = 0; i < 100; ++i)
        body += QString("<p>Line %1</p>").arg(i);
    engine.send(host::LoadUrl{html_url(body)});
    host::PointerEvent wheel;
    wheel.kind = host::PointerEvent::Kind::Scroll;
    wheel.position = QPointF(50, 50);
    // A negative y moves down the document, so -120 brings the scroll position from 0 to 120.
    wheel.scroll = QPointF(0, -120);
    EXPECT_TRUE(engine.handle_event(wheel).handled);
    EXPECT_DOUBLE_EQ(engine.scroll(), 120);
    wheel.scroll = QPointF(0, -1e6);
    engine.handle_event(wheel);
    // The furthest position shows the last 200 of the content, the height of the viewport; a
    // larger step stops there.
    EXPECT_DOUBLE_EQ(engine.scroll(), engine.content_height() - 200);
    wheel.scroll = QPointF(0, 1e6);
    engine.handle_event(wheel);
    EXPECT_DOUBLE_EQ(engine.scroll(), 0);
    EXPECT_FALSE(engine.handle_event(wheel).handled);  // already at the top: the pane may scroll
}

TEST(DocumentEngine, DrawsTheDocumentText) {
    host::web::DocumentEngine engine;
    EXPECT_TRUE(engine.renders());
    engine.set_viewport(QRectF(0, 0, 300, 200), 1.0);
    // The bold tag splits the sentence in the markup, yet the text must read as one. The script's
    // source must not appear as text.
    engine.send(host::LoadUrl{html_url("<p>Quarterly <b>report</b></p><script>evil()</script>")});
    host::RecordingCanvas canvas;
    engine.draw(canvas, host::Theme::dark());
    ASSERT_FALSE(canvas.ops().empty());
    EXPECT_EQ(canvas.ops().front().kind, host::RecordingCanvas::Kind::Document);
    EXPECT_TRUE(canvas.ops().front().text.contains("Quarterly report"));
    EXPECT_FALSE(canvas.ops().front().text.contains("evil"));
}

// Qt's layout time doubles with every level of tables inside tables: a mail
// nesting a few dozen would hang the reader without the depth limit.
TEST(DocumentEngine, DeeplyNestedTablesStillShowTheirText) {
    host::web::DocumentEngine engine;
    engine.set_viewport(QRectF(0, 0, 600, 400), 1.0);
    QString body;
    // Opening tags are in capitals and closing tags are not, so the depth limit has to recognise
    // table names in either case.
    for (int i = 0; i < 60; ++i)
        body += QString("<TABLE border=1><tr><td>level %1 ").arg(i);
    body += "innermost";
    for (int i = 0; i < 60; ++i)
        body += "</td></tr></table>";
    body += "<p>after the tables</p>";
    engine.send(host::LoadUrl{html_url(body)});
    // The height is known only after layout, the step that would take too long without the limit.
    EXPECT_GT(engine.content_height(), 0);
    const QString text = engine.plain_text();
    // Levels 0, 7 and 59 sample the outside, the upper levels and the deepest table, so text has
    // to survive whether or not its table was kept.
    for (const char* expected : {"level 0", "level 7", "level 59", "innermost", "after the tables"})
        EXPECT_TRUE(text.contains(expected)) << expected;
}

// Qt's HTML reader slows with the square of the nesting depth: a mail of
// nothing but unclosed tags would hang the reader without the nesting limit.
TEST(DocumentEngine, TensOfThousandsOfUnclosedTagsStillShowTheirText) {
    host::web::DocumentEngine engine;
    engine.set_viewport(QRectF(0, 0, 600, 400), 1.0);
    QString body;
    // Each thousandth tag is a span with a mark, from "mark 0" to "mark 19000", and the rest are
    // bare divs. None is closed, so the nesting would reach 20000 levels.
    for (int i = 0; i < 20000; ++i)
        body += i % 1000 == 0 ? QString("<span>mark %1 ").arg(i) : QString("<div>");
    engine.send(host::LoadUrl{html_url(body + "innermost")});
    const QString text = engine.plain_text();
    for (const char* expected : {"mark 0", "mark 19000", "innermost"})
        EXPECT_TRUE(text.contains(expected)) << expected;
}

}  // namespace
