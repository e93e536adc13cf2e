// Layout and drawing cost of one frame of the wide scene on the sample mailbox,
// of the sidebar of an account with thousands of server folders,
// and of one input in a window whose folder holds 100,000 messages: a wheel
// step or an arrow key, followed by the update and the frame the window runs
// for it, with a message open in the reader.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QPainter>

#include "app/entry.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "host/ui/web/document_engine.h"
#include "host/ui/window.h"

namespace {

void BM_WideSceneFrame(benchmark::State& state) {
    auto app = mail::create_scene_widget({QString("wide"), {}});
    host::crdt::Document doc;
    const QSize size(1280, 800);
    host::render_settled_frame(*app, &doc, size, host::Theme::dark());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        app->request_layout();
        app->apply_layout(QRectF(QPointF(0, 0), QSizeF(size)));
        QPainter painter(&image);
        host::PainterCanvas canvas(painter);
        app->draw(canvas, host::Theme::dark());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_WideSceneFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

constexpr std::size_t kLargeFolder = 100000;

mail::MailMessage numbered(std::size_t n) {
    mail::MailMessage m;
    m.message_id = QString("<bench%1@example.com>").arg(n);
    m.id = mail::stable_message_id(m.message_id);
    m.from = mail::MailAddress::make(QString("Sender %1").arg(n % 97), "sender@example.com");
    m.subject = QString("Weekly report number %1 with a longer subject line").arg(n);
    m.body = QString("Hello,\n\nthe figures for week %1 are attached.\n\n> quoted line\n\nRegards")
                 .arg(n);
    // Every fifth message answers the one before it: conversations of two.
    if (n % 5 == 1) m.thread_ref = QString("<bench%1@example.com>").arg(n - 1);
    m.date = std::int64_t(1700000000 + n * 60);
    m.read = n % 3 != 0;
    m.folder = mail::FolderRole::Inbox;
    return m;
}

// A newsletter of some length: headings, paragraphs, a list and a table.
QString newsletter() {
    QString html = "<h1>Weekly report</h1>";
    for (int i = 0; i < 40; ++i)
        html += QString(
                    "<p>Paragraph %1 with <b>bold</b>, <i>italic</i> and a "
                    "<a href=\"https://example.com/%1\">link</a> in a sentence long enough "
                    "to wrap across the reader more than once.</p>")
                    .arg(i);
    html += "<ul>";
    for (int i = 0; i < 10; ++i)
        html += QString("<li>Item %1</li>").arg(i);
    html += "</ul><table>";
    for (int i = 0; i < 10; ++i)
        html += QString("<tr><td>Row %1</td><td>%2</td></tr>").arg(i).arg(i * 17);
    return html + "</table>";
}

// The wide scene with its inbox grown to 100,000 messages and the newest, an
// HTML newsletter, open in the reader on the engine the desktop window uses;
// settled as the window shows it.
struct LargeWindow {
    std::unique_ptr<mail::MailApp> app = mail::create_scene_widget({QString("wide"), {}});
    host::crdt::Document doc;
    QSize size{1280, 800};
    host::UpdateLoop loop{*app, &doc};
    QImage image{size, QImage::Format_ARGB32_Premultiplied};

    LargeWindow() {
        frame();  // the scene's own messages are recorded in the document first
        mail::MailState& state = app->state();
        state.mailbox.messages.reserve(state.mailbox.messages.size() + kLargeFolder);
        for (std::size_t n = 0; n < kLargeFolder; ++n)
            state.mailbox.messages.push_back(numbered(n));
        state.mailbox.messages.back().html_body = newsletter();
        state.mailbox.renew_revision();
        app->set_reader_engine(std::make_unique<host::web::DocumentEngine>(), true);
        state.folder = mail::FolderRole::Inbox;
        state.search_query.clear();
        state.reader_message = state.listing().front().representative;
        frame();
        frame();
    }
    void frame() {
        loop.update(size);
        QPainter painter(&image);
        host::PainterCanvas canvas(painter);
        app->draw(canvas, host::Theme::dark());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    // As the window does it: the input, an update, and the frame.
    void input(const host::InputEvent& event) {
        app->handle_event(event);
        frame();
    }
    QPointF list_point() const { return QPointF(260 + 170, 400); }
};

host::PointerEvent wheel(QPointF at, qreal dy) {
    host::PointerEvent event;
    event.kind = host::PointerEvent::Kind::Scroll;
    event.position = at;
    event.scroll = QPointF(0, dy);
    return event;
}

host::KeyEvent key(int code) {
    return host::KeyEvent{true, code, {}, {}};
}

// Argument: where in the folder, in thousandths of its length.
void BM_WheelStepLargeFolder(benchmark::State& state) {
    LargeWindow window;
    window.input(wheel(window.list_point(), -79.0 * kLargeFolder * qreal(state.range(0)) / 1000));
    qreal dy = -48;
    for (auto _ : state) {
        window.input(wheel(window.list_point(), dy));
        dy = -dy;
    }
}
BENCHMARK(BM_WheelStepLargeFolder)->Arg(0)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Down then Up: the open message changes with every key, as browsing does.
void BM_ArrowKeyLargeFolder(benchmark::State& state) {
    LargeWindow window;
    window.input(key(Qt::Key_Down));
    int code = Qt::Key_Down;
    for (auto _ : state) {
        window.input(key(code));
        code = code == Qt::Key_Down ? Qt::Key_Up : Qt::Key_Down;
    }
}
BENCHMARK(BM_ArrowKeyLargeFolder)->Unit(benchmark::kMillisecond);

void BM_PointerMoveLargeFolder(benchmark::State& state) {
    LargeWindow window;
    qreal x = 300;
    for (auto _ : state) {
        host::PointerEvent move;
        move.kind = host::PointerEvent::Kind::Move;
        move.position = QPointF(x, 400);
        window.input(move);
        x = x == 300 ? 310 : 300;
    }
}
BENCHMARK(BM_PointerMoveLargeFolder)->Unit(benchmark::kMillisecond);

// One frame drawn without a new layout in the window of an account whose
// server lists thousands of folders without a role, none answered yet: each
// row's unread count is the listing's. Argument: how many folders.
void BM_SidebarManyServerFolders(benchmark::State& state) {
    auto app = mail::create_scene_widget({QString("server_folders"), {}});
    host::crdt::Document doc;
    const QSize size(1280, 800);
    host::render_settled_frame(*app, &doc, size, host::Theme::dark());
    mail::MailState& mail_state = app->state();
    auto& listing =
        mail_state.server_mailboxes[mail::account_key(mail_state.active()->config.email)];
    for (std::int64_t n = 0; n < state.range(0); ++n) {
        mail::ServerMailbox box;
        box.name = QString("Lists/list %1").arg(n, 5, 10, QChar('0')).toUtf8();
        box.path = QString::fromUtf8(box.name).split('/');
        box.unread = n % 7;
        listing.push_back(std::move(box));
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    app->request_layout();
    app->apply_layout(QRectF(QPointF(0, 0), QSizeF(size)));
    // The frames between layouts (a hover, a blinking caret) only draw.
    for (auto _ : state) {
        QPainter painter(&image);
        host::PainterCanvas canvas(painter);
        app->draw(canvas, host::Theme::dark());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_SidebarManyServerFolders)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
