// The sidebar's rows for an account's server folders without a role, as
// drawn: nested by path, counted, the open one highlighted, and clipped to
// the area that scrolls.
#include <gtest/gtest.h>

#include "engine/sample/sample.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "views/move_destinations.h"
#include "views/panes/pane.h"
#include "views/server_folders.h"

using namespace mail;

namespace {

ServerMailbox listed(const char* name, bool selectable = true,
                     std::optional<std::int64_t> unread = std::nullopt,
                     std::optional<FolderRole> role = std::nullopt) {
    ServerMailbox out;
    out.name = name;
    out.path = QString::fromUtf8(name).split('/');
    out.role = role;
    out.selectable = selectable;
    out.unread = unread;
    return out;
}

struct Sidebar {
    std::shared_ptr<MailState> state =
        std::make_shared<MailState>(sample_accounts(), 0, host::ImageStore());
    host::crdt::Document doc;
    Pane pane{PaneKind::Sidebar, state};
    host::Theme theme = host::Theme::dark();

    explicit Sidebar(std::vector<ServerMailbox> listing, qreal height = 800) {
        state->accounts.resize(1);
        state->server_mailboxes.insert(state->active_key(), std::move(listing));
        pane.set_document(&doc);
        pane.apply_layout(QRectF(0, 0, 260, height));
    }
    host::RecordingCanvas record() {
        host::RecordingCanvas canvas;
        pane.draw(canvas, theme);
        return canvas;
    }
    // Where the text was drawn; none when it was not.
    static std::optional<QRectF> text_at(const host::RecordingCanvas& canvas, const QString& text) {
        for (const auto& op : canvas.ops())
            if (op.kind == host::RecordingCanvas::Kind::Text && op.text == text) return op.rect;
        return std::nullopt;
    }
};

}  // namespace

TEST(SidebarServerFolders, NestedRowsAreIndentedCountedAndTheOpenOneHighlighted) {
    Sidebar s({listed("INBOX", true, 3, FolderRole::Inbox), listed("[Gmail]", false),
               listed("[Gmail]/Trash", true, std::nullopt, FolderRole::Trash),
               listed("Projects", true, 7), listed("Projects/Atlas", true, 2),
               listed("Receipts", false, 4), listed("Receipts/2026")});
    s.state->folder = FolderRole::Other;
    s.state->folder_name = "Projects/Atlas";
    // The engine answered for Sent only: the inbox was not listed since the start.
    s.state->connection.listed.insert({s.state->active_key(), FolderRole::Sent});
    const host::RecordingCanvas canvas = s.record();
    EXPECT_EQ(canvas.open_clips(), 0);
    const auto projects = Sidebar::text_at(canvas, "Projects");
    const auto atlas = Sidebar::text_at(canvas, "Atlas");
    const auto receipts = Sidebar::text_at(canvas, "Receipts");
    const auto year = Sidebar::text_at(canvas, "2026");
    ASSERT_TRUE(projects && atlas && receipts && year);
    EXPECT_FALSE(Sidebar::text_at(canvas, "[Gmail]")) << "a parent holding only role folders";
    const auto trash = Sidebar::text_at(canvas, "Trash");
    ASSERT_TRUE(trash);
    EXPECT_LT(trash->top(), projects->top()) << "server folders follow the role folders";
    EXPECT_EQ(atlas->left() - projects->left(), 16) << "a level further in";
    EXPECT_EQ(year->left() - receipts->left(), 16);
    EXPECT_EQ(receipts->left(), projects->left());
    EXPECT_LT(projects->top(), atlas->top());
    EXPECT_LT(atlas->top(), receipts->top());
    // The listing's counts; a parent that cannot be opened shows none.
    EXPECT_TRUE(Sidebar::text_at(canvas, "7"));
    EXPECT_TRUE(Sidebar::text_at(canvas, "2"));
    EXPECT_FALSE(Sidebar::text_at(canvas, "4"));
    EXPECT_TRUE(Sidebar::text_at(canvas, "3"))
        << "an inbox without a cached count takes the listing's";
    // The open folder's row, and only it, is highlighted.
    std::vector<QRectF> selected;
    for (const auto& op : canvas.ops())
        if (op.kind == host::RecordingCanvas::Kind::RoundedRect && op.color == s.theme.selected)
            selected.push_back(op.rect);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_TRUE(selected[0].contains(atlas->topLeft() + QPointF(1, 1)));
}

TEST(SidebarServerFolders, ManyFoldersAreClippedAndScrolledIntoView) {
    std::vector<ServerMailbox> listing;
    std::vector<QByteArray> names;
    for (int n = 0; n < 40; ++n)
        names.push_back(QString("Folder %1").arg(n, 2, 10, QChar('0')).toUtf8());
    for (const QByteArray& name : names)
        listing.push_back(listed(name.constData()));
    Sidebar s(listing, 600);
    host::RecordingCanvas before = s.record();
    EXPECT_TRUE(Sidebar::text_at(before, "Folder 00"));
    EXPECT_FALSE(Sidebar::text_at(before, "Folder 39")) << "far below the window: not drawn";
    host::PointerEvent wheel;
    wheel.kind = host::PointerEvent::Kind::Scroll;
    wheel.position = QPointF(100, 300);
    wheel.scroll = QPointF(0, -5000);
    EXPECT_EQ(s.pane.handle_event(wheel), host::EventResult::Handled);
    host::RecordingCanvas after = s.record();
    const auto last = Sidebar::text_at(after, "Folder 39");
    ASSERT_TRUE(last);
    EXPECT_LT(last->top(), 600);
    EXPECT_EQ(after.open_clips(), 0);
    // Scrolled to the end: a further turn of the wheel changes nothing.
    EXPECT_EQ(s.pane.handle_event(wheel), host::EventResult::Ignored);
}

TEST(SidebarServerFolders, SiblingsAreInAlphabeticalOrderWhateverOrderTheServerListsThem) {
    // Dovecot lists folders in the order its storage gives; people look for
    // them by name.
    Sidebar s({listed("receipts"), listed("Projects/zeta"), listed("Archive 2019"),
               listed("Projects"), listed("Projects/Atlas"), listed("INBOX/Sub"),
               listed("Projects/Atlas/Deep/Deeper")});
    QStringList labels;
    std::vector<std::size_t> depths;
    for (const ServerFolderRow& row : server_folder_rows(*s.state, 0)) {
        labels << row.label;
        depths.push_back(row.depth);
    }
    // A folder under a parent the listing does not name keeps the rest of its
    // path, and sorts by what it shows.
    EXPECT_EQ(labels, (QStringList{"Archive 2019", "INBOX/Sub", "Projects", "Atlas", "Deep/Deeper",
                                   "zeta", "receipts"}));
    EXPECT_EQ(depths, (std::vector<std::size_t>{0, 0, 0, 1, 2, 1, 0}));
}

TEST(SidebarServerFolders, TheMoveListOffersTheFoldersInTheSidebarsOrder) {
    Sidebar s({listed("receipts"), listed("Projects/zeta"), listed("Archive 2019"),
               listed("Projects"), listed("Projects/Atlas")});
    MailMessage message;
    message.account = s.state->active_key();
    QStringList labels;
    for (const MoveDestination& d : move_destinations(*s.state, message))
        if (d.role == FolderRole::Other) labels << d.label();
    EXPECT_EQ(labels, (QStringList{"Archive 2019", "Projects", "Projects / Atlas",
                                   "Projects / zeta", "receipts"}));
}

// A folder opened from elsewhere (a notification, D-Bus) far down the sidebar
// was left out of sight. It is scrolled to once; the wheel then rules again.
TEST(SidebarServerFolders, AFolderOpenedFromElsewhereIsScrolledIntoViewOnce) {
    std::vector<ServerMailbox> listing;
    for (int n = 0; n < 40; ++n)
        listing.push_back(listed(QString("Folder %1").arg(n, 2, 10, QChar('0')).toUtf8()));
    Sidebar s(listing, 600);
    EXPECT_FALSE(Sidebar::text_at(s.record(), "Folder 39"));
    s.state->folder = FolderRole::Other;
    s.state->folder_name = "Folder 39";
    s.pane.apply_layout(QRectF(0, 0, 260, 600));
    const auto shown = Sidebar::text_at(s.record(), "Folder 39");
    ASSERT_TRUE(shown);
    EXPECT_LT(shown->bottom(), 600);

    host::PointerEvent wheel;
    wheel.kind = host::PointerEvent::Kind::Scroll;
    wheel.position = QPointF(100, 300);
    wheel.scroll = QPointF(0, 5000);  // back to the top
    EXPECT_EQ(s.pane.handle_event(wheel), host::EventResult::Handled);
    s.pane.apply_layout(QRectF(0, 0, 260, 600));
    EXPECT_FALSE(Sidebar::text_at(s.record(), "Folder 39")) << "not pulled back to the open folder";
    EXPECT_TRUE(Sidebar::text_at(s.record(), "Folder 00"));
}
