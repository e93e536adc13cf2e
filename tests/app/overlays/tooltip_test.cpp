// Hover tooltips: a label after the pointer rests on an icon button, never
// over rows or text, gone on a press, drawn through the canvas, and the same
// words on the button for assistive technology.
#include <gtest/gtest.h>

#include "../window_fixture.h"
#include "host/ui/canvas.h"
#include "host/ui/widgets/tooltip.h"

using namespace mail;
using namespace mail::testing;

namespace {

class TooltipTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        make_app();
        add(first);
        add(second);
        app_->state().reader_message = first.id;
        update();
        layout();
    }
    host::PointerEvent move_to(QPointF at) {
        host::PointerEvent event;
        event.kind = host::PointerEvent::Kind::Move;
        event.position = at;
        return event;
    }
    void update_at(host::Clock::duration later) {
        host::UpdateContext context{&doc_, host::Clock::now() + later, {}, 1};
        app_->sync(context);
    }
    QRectF rect_of(Pane& pane, HitTarget target) {
        for (const HitRegion& r : pane.hit_regions())
            if (r.target == target) return r.rect;
        ADD_FAILURE() << "no region " << int(target);
        return {};
    }
    Pane& list() { return static_cast<Pane&>(app_->shell().list()); }
    QStringList drawn() {
        host::RecordingCanvas canvas;
        app_->draw(canvas, host::Theme::dark());
        return canvas.texts();
    }

    const MailMessage first = message(1), second = message(2);
};

const host::AccessNode* find_node(const host::AccessNode& node, const QString& id) {
    if (node.id == id) return &node;
    for (const host::AccessNode& child : node.children)
        if (const host::AccessNode* found = find_node(child, id)) return found;
    return nullptr;
}

}  // namespace

// The window showed no tooltips at all, or showed them at once (a toolbar the
// pointer only crosses flickers with labels).
TEST_F(TooltipTest, ALabelShowsAfterTheDelayOverAButton) {
    const QRectF archive = rect_of(app_->reader_pane(), HitTarget::ReaderArchive);
    send(move_to(archive.center()));
    EXPECT_FALSE(app_->tooltip().showing());
    ASSERT_TRUE(app_->next_wake()) << "the window wakes when the label is due";
    EXPECT_LE(*app_->next_wake(), host::Clock::now() + host::HoverTooltip::kDelay);
    update_at(host::HoverTooltip::kDelay / 3);
    EXPECT_FALSE(app_->tooltip().showing());
    const QStringList before = drawn();
    // The pointer wobbles on the same button: the timer keeps running.
    send(move_to(archive.center() + QPointF(3, 1)));
    update_at(host::HoverTooltip::kDelay + std::chrono::milliseconds(100));
    ASSERT_TRUE(app_->tooltip().showing());
    EXPECT_EQ(app_->tooltip().text(), "Archive (E)");
    EXPECT_TRUE(app_->needs_refresh()) << "the label appearing is a new frame";
    const QStringList texts = drawn();
    EXPECT_EQ(texts.count("Archive"), before.count("Archive") + 1) << "the tooltip's name";
    EXPECT_EQ(texts.count("E"), before.count("E") + 1) << "the shortcut, in its key chip";

    // A press hides it, and it stays hidden while the pointer stays there.
    send(press(archive.center()));
    EXPECT_FALSE(app_->tooltip().showing());
    send(move_to(archive.center() + QPointF(1, 0)));
    update_at(host::HoverTooltip::kDelay * 3);
    EXPECT_FALSE(app_->tooltip().showing());
}

// Rows, the message text and empty space explained themselves with labels
// that cover what the person is reading.
TEST_F(TooltipTest, NoLabelOverRowsOrText) {
    QRectF row;
    for (const HitRegion& r : list().hit_regions())
        if (r.target == HitTarget::MessageRow) row = r.rect;
    ASSERT_FALSE(row.isEmpty());
    const QRectF reader = app_->reader_pane().bounds();
    const QPointF places[] = {
        QPointF(row.left() + 80, row.center().y()),          // a row's sender and subject
        QPointF(reader.left() + 60, reader.top() + 190),     // the message's text
        QPointF(reader.center().x(), reader.bottom() - 40),  // nothing at all
    };
    for (const QPointF& at : places) {
        send(move_to(at));
        update_at(host::HoverTooltip::kDelay * 2);
        EXPECT_FALSE(app_->tooltip().showing()) << at.x() << "," << at.y();
    }
    // A row's star is a button and says so.
    const QRectF star = rect_of(list(), HitTarget::RowStar);
    send(move_to(star.center()));
    update_at(host::HoverTooltip::kDelay * 2);
    EXPECT_EQ(app_->tooltip().showing() ? app_->tooltip().text() : QString(), "Star (S)");
    // Leaving the window takes it away.
    host::PointerEvent leave = move_to(star.center());
    leave.kind = host::PointerEvent::Kind::Leave;
    send(leave);
    EXPECT_FALSE(app_->tooltip().showing());
}

// The compose panel's format buttons show a letter only; their label is where
// the name and the shortcut are read.
TEST_F(TooltipTest, ComposeButtonsAndTheSidebarHaveLabels) {
    Pane& sidebar = static_cast<Pane&>(app_->shell().drawer());
    const struct {
        HitTarget target;
        const char* text;
    } sidebar_cases[] = {{HitTarget::ComposeButton, "Compose (C)"},
                         {HitTarget::AccountSettings, "Account settings"},
                         {HitTarget::AddAccount, "Add account"}};
    for (const auto& c : sidebar_cases) {
        send(move_to(rect_of(sidebar, c.target).center()));
        update_at(host::HoverTooltip::kDelay * 2);
        EXPECT_EQ(app_->tooltip().showing() ? app_->tooltip().text() : QString(), c.text);
    }
    send(move_to(rect_of(sidebar, HitTarget::FolderRow).center()));
    update_at(host::HoverTooltip::kDelay * 2);
    EXPECT_FALSE(app_->tooltip().showing()) << "a folder row names itself";

    send(typed('c'));
    ASSERT_TRUE(app_->compose().is_open());
    update();
    layout();
    const auto bold = app_->compose().region(ComposeTarget::BoldButton);
    if (app_->compose().format() == ComposeFormat::Html) {
        ASSERT_TRUE(bold);
    }
    if (bold) {
        send(move_to(bold->center()));
        update_at(host::HoverTooltip::kDelay * 2);
        EXPECT_EQ(app_->tooltip().text(), "Bold (Ctrl+B)");
    }
    const auto close = app_->compose().region(ComposeTarget::CloseButton);
    ASSERT_TRUE(close);
    send(move_to(close->center()));
    update_at(host::HoverTooltip::kDelay * 2);
    EXPECT_TRUE(app_->tooltip().showing());
    EXPECT_EQ(app_->tooltip().text(), "Close (Esc)");
    send(key(Qt::Key_Escape));
    EXPECT_FALSE(app_->tooltip().showing()) << "a key hides the label";
}

// Assistive technology heard a button's name but never its shortcut.
TEST_F(TooltipTest, ButtonsCarryTheirTooltipAsTheirDescription) {
    const auto tree = app_->accessibility();
    ASSERT_TRUE(tree);
    const QString key = message_key(first.id);
    const struct {
        QString id;
        const char* description;
    } cases[] = {
        {"mail.reader:" + key + ":reply", "Reply (R)"},
        {"mail.reader:" + key + ":archive", "Archive (E)"},
        {"mail.reader:" + key + ":delete", "Delete (Delete)"},
        {"mail.reader:" + key + ":read", "Mark unread (U)"},
        {"mail.bulk:toggle", "Select messages for bulk actions (X)"},
    };
    for (const auto& c : cases) {
        const host::AccessNode* node = find_node(*tree, c.id);
        ASSERT_TRUE(node) << c.id.toStdString();
        EXPECT_EQ(node->description, c.description) << c.id.toStdString();
    }
}

TEST(TooltipParts, NameAndShortcut) {
    const struct {
        const char* text;
        const char* name;
        const char* shortcut;
    } cases[] = {
        {"Reply (R)", "Reply", "R"},
        {"Search mail (/ or Ctrl+F)", "Search mail", "/ or Ctrl+F"},
        {"Open folder", "Open folder", ""},
        {"(E)", "(E)", ""},
    };
    for (const auto& c : cases) {
        const host::TooltipParts parts = host::split_tooltip(c.text);
        EXPECT_EQ(parts.name, c.name) << c.text;
        EXPECT_EQ(parts.shortcut, c.shortcut) << c.text;
    }
}
