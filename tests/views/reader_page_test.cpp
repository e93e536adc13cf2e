// HTML mail is drawn on a page of its own: the colours and backgrounds the
// message sets, black on white where it sets none, whatever the window's theme;
// the reader's own colours stay around the page. Small newsletter-like
// messages go the whole way: decoded from .eml, opened in the reader, drawn
// by the document engine, and the painted pixels read back.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include "engine/decode/decode.h"
#include "engine/sample/sample.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "host/ui/web/document_engine.h"
#include "host/ui/web/web_view.h"
#include "views/panes/pane.h"

using namespace mail;

namespace {

constexpr QSize kWindow{900, 640};

MailMessage newsletter(const char* name) {
    QFile file(QString(MAIL_SOURCE_DIR "/tests/views/newsletters/%1.eml").arg(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    std::optional<MailMessage> message =
        decode_message(file.readAll(), kSampleNow, FolderRole::Inbox);
    EXPECT_TRUE(message && message->html_body) << name;
    return message.value_or(MailMessage{});
}

// The window's theme as a light one would have it: the page must not follow.
host::Theme light_theme() {
    host::Theme theme = host::Theme::dark();
    theme.window = theme.sidebar = theme.surface = QColor("#ffffff");
    theme.surface_raised = QColor("#f2f3f5");
    theme.hover = QColor("#e8eaee");
    theme.border = QColor("#d5d8de");
    theme.text = QColor("#16181d");
    theme.text_muted = QColor("#4a505c");
    theme.text_faint = QColor("#6b7280");
    return theme;
}

// One message open in a reader that renders HTML.
struct Reader {
    std::shared_ptr<MailState> state =
        std::make_shared<MailState>(sample_accounts(), 0, host::ImageStore());
    host::crdt::Document doc;
    Pane pane{PaneKind::Reader, state};

    explicit Reader(const MailMessage& message) {
        state->now_minutes = std::uint64_t(kSampleNow);
        state->mailbox.insert(message);
        pane.set_document(&doc);
        pane.set_web_engine(std::make_unique<host::web::DocumentEngine>(), true);
        pane.apply_layout(QRectF(QPointF(0, 0), kWindow));
        state->open_message(doc, message.id);
    }

    QImage paint(const host::Theme& theme) {
        QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
        image.fill(theme.window);
        QPainter painter(&image);
        host::PainterCanvas canvas(painter);
        pane.draw(canvas, theme);
        painter.end();
        return image;
    }
    QRectF page() { return pane.web_view() ? pane.web_view()->bounds() : QRectF(); }
};

int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The ink of the headline: of the pixels in the page's top band, the one
// furthest from the page colour (the fully covered middle of a stroke).
QColor headline_ink(const QImage& image, const QRectF& page, QColor page_colour) {
    QColor ink = page_colour;
    for (int y = int(page.top()) + 4; y < int(page.top()) + 64; ++y)
        for (int x = int(page.left()) + 4; x < int(page.right()) - 12; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, page_colour) > distance(ink, page_colour)) ink = c;
        }
    return ink;
}

}  // namespace

TEST(ReaderPage, HtmlMailKeepsItsOwnColoursAndDefaultsToBlackOnWhite) {
    const struct {
        const char* fixture;
        QColor page;
        QColor text;
    } cases[] = {
        {"no_colours", QColor("#ffffff"), QColor("#000000")},
        // The light page the message asked for, with the default dark text on it.
        {"light_background_only", QColor("#f4f1ea"), QColor("#000000")},
        {"style_dark_text_light_body", QColor("#fafafa"), QColor("#333333")},
        {"own_dark_page", QColor("#101820"), QColor("#e8e4d8")},
    };
    const std::pair<const char*, host::Theme> themes[] = {{"dark", host::Theme::dark()},
                                                          {"light", light_theme()}};
    for (const auto& c : cases) {
        for (const auto& [theme_name, theme] : themes) {
            SCOPED_TRACE(std::string(c.fixture) + " in the " + theme_name + " theme");
            Reader reader(newsletter(c.fixture));
            const QImage image = reader.paint(theme);
            image.save(QString("/tmp/mail-newsletter-%1-%2.png").arg(c.fixture, theme_name));
            const QRectF page = reader.page();
            ASSERT_FALSE(page.isEmpty());

            // The page: its top-left and bottom-right corners, below any text.
            for (const QPointF corner :
                 {page.topLeft() + QPointF(2, 2), page.bottomRight() - QPointF(12, 2)})
                EXPECT_EQ(image.pixelColor(corner.toPoint()).name(), c.page.name())
                    << "at " << corner.x() << "," << corner.y();
            EXPECT_LE(distance(headline_ink(image, page, c.page), c.text), 24)
                << "painted " << headline_ink(image, page, c.page).name().toStdString()
                << ", expected " << c.text.name().toStdString();
            // The reader's own colours stay around the page.
            EXPECT_EQ(image.pixelColor(int(page.left()) - 8, int(page.center().y())).name(),
                      theme.surface.name());
        }
    }
}

TEST(ReaderPage, HoveringALinkShowsWhereItGoesOnceInTheStrip) {
    MailMessage message = newsletter("no_colours");
    // The text names one place and the link goes to another: the status must
    // show the real target.
    message.html_body =
        "<h1>Account notice</h1><p style='font-size:28px'>"
        "<a href='https://tracker.example/r?u=1'>https://bank.example/login</a></p>";
    Reader reader(message);
    reader.paint(host::Theme::dark());
    const QRectF page = reader.page();
    ASSERT_FALSE(page.isEmpty());

    std::optional<QPointF> on_link;
    for (qreal y = page.top(); y < page.bottom() && !on_link; y += 2)
        for (qreal x = page.left(); x < page.left() + 200 && !on_link; x += 4)
            if (reader.pane.web_view()->link_at({x, y})) on_link = QPointF(x, y);
    ASSERT_TRUE(on_link) << "no link found on the page";
    const QPointF off_link(page.left() + 10, page.bottom() - 10);

    const auto move = [&](QPointF at, host::PointerEvent::Kind kind) {
        host::PointerEvent event;
        event.kind = kind;
        event.position = at;
        reader.pane.handle_event(event);
    };
    const auto shown = [&] {
        host::RecordingCanvas canvas;
        reader.pane.draw(canvas, host::Theme::dark());
        return canvas.has_text("https://tracker.example/r?u=1");
    };
    const struct {
        const char* step;
        QPointF at;
        host::PointerEvent::Kind kind;
        bool status;
    } steps[] = {
        {"over the link", *on_link, host::PointerEvent::Kind::Move, true},
        {"off the link", off_link, host::PointerEvent::Kind::Move, false},
        {"back on it", *on_link, host::PointerEvent::Kind::Move, true},
        {"out of the window", *on_link, host::PointerEvent::Kind::Leave, false},
    };
    for (const auto& s : steps) {
        move(s.at, s.kind);
        EXPECT_EQ(shown(), s.status) << s.step;
    }
    // Shown once: the strip says where the link goes, no tooltip repeats it.
    EXPECT_EQ(reader.pane.tooltip(*on_link), std::nullopt);
    EXPECT_NE(reader.pane.tooltip(off_link), QString("https://tracker.example/r?u=1"));
}
