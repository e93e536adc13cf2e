/*
 * Checks the named scenes: first the name list and window sizes, then what the windows built from
 * them hold and paint. The drawing tests share one path: create_scene_widget builds an app from a
 * scene name, render_settled_frame or an UpdateLoop brings it to a window size, and draw records
 * its output on a RecordingCanvas. Assertions then read the recorded texts or the app's state().
 * Tests that need only state skip the frame and the canvas.
 */
#include "app/scenes/scenes.h"

#include <gtest/gtest.h>

#include "app/entry.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "host/ui/window.h"

using namespace mail;

TEST(Scenes, NamesAndWindowSizes) {
    // Fatal on a mismatch, because front() and back() below need a non-empty list. Adding or
    // removing a scene means changing this count.
    ASSERT_EQ(scene_names().size(), 31);
    EXPECT_EQ(scene_names().front(), "wide");
    EXPECT_EQ(scene_names().back(), "server_folders");
    // Positions count from zero, so this is the seventeenth name. A scene inserted before it
    // shifts the index.
    EXPECT_EQ(scene_names().indexOf("bulk_purge_confirmation"), 16);

    // The last two rows are names without a scene, one of them empty: both get the same 1280 by
    // 800 as "wide" rather than an invalid size.
    const std::pair<const char*, QSize> cases[] = {
        {"wide", {1280, 800}},      {"narrow", {560, 860}},         {"narrow_detail", {560, 860}},
        {"mid", {1000, 720}},       {"compose", {1180, 820}},       {"compose_narrow", {560, 860}},
        {"setup", {1100, 780}},     {"setup_oauth", {1100, 780}},   {"firstrun", {1100, 780}},
        {"html_mail", {1280, 820}}, {"reply", {1180, 820}},         {"error", {1100, 780}},
        {"search", {1280, 800}},    {"no-such-scene", {1280, 800}}, {"", {1280, 800}},
    };
    for (const auto& [name, size] : cases)
        EXPECT_EQ(scene_window_size(name), size) << name;

    // Only html_mail is 820 high at 1280 wide.
    for (const QString& name : scene_names()) {
        const QSize size = scene_window_size(name);
        // Comparing two booleans checks both directions: html_mail must have this size and no
        // other scene may. A scene of 1180 by 820, such as compose, passes because its width
        // differs.
        EXPECT_EQ(size.width() == 1280 && size.height() == 820, name == "html_mail")
            << name.toStdString();
    }
    // An absent name is a separate case from an unknown one: it resolves to the scene name "wide"
    // itself.
    EXPECT_EQ(scene_or_default(std::nullopt), "wide");
    EXPECT_EQ(scene_window_size_for({}), QSize(1280, 800));
}

TEST(Scenes, FirstRunHasNoAccountsAndOthersHaveTheSamples) {
    auto firstrun = create_scene_widget({QString("firstrun"), {}});
    EXPECT_TRUE(firstrun->state().accounts.empty());
    host::RecordingCanvas canvas;
    host::crdt::Document doc;
    host::render_settled_frame(*firstrun, &doc, {1100, 780}, host::Theme::dark());
    firstrun->draw(canvas, host::Theme::dark());
    EXPECT_TRUE(canvas.has_text("Welcome to Mail"));
    EXPECT_TRUE(canvas.has_text("Add account"));

    // An unknown name yields the sample data, not an empty window, and "loading" already holds
    // messages while its status line reports a sync.
    for (const char* name : {"wide", "unknown-scene", "loading"}) {
        auto app = create_scene_widget({QString(name), {}});
        EXPECT_FALSE(app->state().accounts.empty()) << name;
        EXPECT_FALSE(app->state().mailbox.messages.empty()) << name;
    }
    EXPECT_TRUE(create_scene_widget({QString("empty"), {}})->state().mailbox.messages.empty());
    auto search = create_scene_widget({QString("search"), {}});
    EXPECT_EQ(search->state().search_query, "spatial");
    ASSERT_FALSE(search->state().visible_messages().empty());
    // The search scene opens its first hit, so the reader must show the representative of the
    // first listed entry. The fatal check above keeps front() off an empty list.
    EXPECT_EQ(search->state().reader_message,
              search->state().visible_messages().front().representative);
    auto bulk = create_scene_widget({QString("bulk"), {}});
    EXPECT_TRUE(bulk->state().bulk_mode);
    EXPECT_EQ(bulk->state().bulk_selection.size(), 2u);
    // A preview leaves the message unread.
    auto preview = create_scene_widget({QString("preview"), {}});
    // Must stop the test when unset, since the next line dereferences the optional.
    ASSERT_TRUE(preview->state().reader_message);
    EXPECT_FALSE(preview->state().mailbox.find(*preview->state().reader_message)->read);
    EXPECT_EQ(preview->state().preview_marker, preview->state().reader_message);
    EXPECT_EQ(create_scene_widget({QString("loading"), {}})->state().status_text,
              QString("Syncing Inbox…"));
}

TEST(MailWindow, WideShowsThreePanesAndNarrowOnlyTheList) {
    auto wide = create_scene_widget({QString("wide"), {}});
    host::crdt::Document doc;
    host::render_settled_frame(*wide, &doc, {1280, 800}, host::Theme::dark());
    host::RecordingCanvas canvas;
    wide->draw(canvas, host::Theme::dark());
    EXPECT_FALSE(wide->narrow());
    for (const char* text :
         {"Mail", "Inbox", "Sent", "Archive", "Junk", "Select a conversation to read"})
        EXPECT_TRUE(canvas.has_text(text)) << text;
    // A count above zero would mean that painting opened a clip and never closed it.
    EXPECT_EQ(canvas.open_clips(), 0);

    auto narrow = create_scene_widget({QString("narrow"), {}});
    host::render_settled_frame(*narrow, &doc, {560, 860}, host::Theme::dark());
    // A fresh recorder, so that texts from the wide window cannot satisfy or spoil the checks on
    // the narrow one.
    host::RecordingCanvas narrow_canvas;
    narrow->draw(narrow_canvas, host::Theme::dark());
    EXPECT_TRUE(narrow->narrow());
    EXPECT_TRUE(narrow_canvas.has_text("Inbox"));
    EXPECT_FALSE(
        narrow_canvas.has_text("Select a conversation to read"));  // no reader beside the list
    EXPECT_FALSE(narrow_canvas.has_text("Archive"));               // folders are in the drawer
}

// After its first frame every scene is at rest: nothing asks for the next frame
// at once, so an idle window sleeps (until a status line's deadline at most)
// and a screenshot is taken after one frame, not after the runner's cap.
TEST(Scenes, EverySceneSettlesAfterItsFirstFrame) {
    for (const QString& name : scene_names()) {
        SCOPED_TRACE(name.toStdString());
        auto app = create_scene_widget({name, {}});
        host::crdt::Document doc;
        // The loop is driven by hand here because the number of frames is what the test is about.
        host::UpdateLoop loop(*app, &doc);
        loop.update(QSizeF(scene_window_size(name)));
        host::RecordingCanvas canvas;
        app->draw(canvas, host::Theme::dark());
        // Runs after the draw, so that a wake-up requested while painting also shows in
        // next_update_in().
        loop.update(QSizeF(scene_window_size(name)));
        const auto next = loop.next_update_in();
        EXPECT_FALSE(app->needs_idle_sync());
        EXPECT_FALSE(app->needs_refresh());
        // No deadline passes, and so does one later than 16 ms, about one frame at 60 Hz. A wait
        // of 17 ms passes, while exactly 16 ms fails.
        EXPECT_TRUE(!next || *next > std::chrono::milliseconds(16));
    }
}

TEST(Scenes, ServerFoldersShowsTheOpenFolderNestedUnderItsParent) {
    auto app = create_scene_widget({QString("server_folders"), {}});
    host::crdt::Document doc;
    host::render_settled_frame(*app, &doc, {1280, 800}, host::Theme::dark());
    host::RecordingCanvas canvas;
    app->draw(canvas, host::Theme::dark());
    const MailState& state = app->state();
    // The role alone does not say which folder is open: with Other, folder_name has to identify
    // it.
    EXPECT_EQ(state.folder, FolderRole::Other);
    EXPECT_EQ(state.folder_name, QByteArray("Projects/Atlas"));
    EXPECT_EQ(state.visible_messages().size(), 4u);
    ASSERT_TRUE(state.reader_message);
    EXPECT_EQ(state.mailbox.find(*state.reader_message)->folder_name, QByteArray("Projects/Atlas"));
    for (const char* text : {"Projects", "Atlas", "Harbor", "Receipts", "2026", "Newsletters"})
        EXPECT_TRUE(canvas.has_text(text)) << text;
    EXPECT_FALSE(canvas.has_text("Projects/Atlas")) << "a nested folder shows its own name";
    EXPECT_EQ(canvas.open_clips(), 0);
}
