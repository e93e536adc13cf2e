/*
 * Checks how the compose format is loaded from and saved to mail-local.json, whose place is given
 * by a StateLocation that is either a directory or nowhere. Tests that use the disk work in a
 * temporary folder of their own and check the raw bytes through small file helpers. The caller
 * holds the last saved format; a save compares against it, updates it on success and returns a
 * banner text only on failure.
 */
#include "store/local_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mail;

namespace {

// ASSERT_TRUE returns only from this helper, which must therefore be void; the calling test
// records the failure but goes on.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(LocalState, PathsFollowTheLocation) {
    EXPECT_EQ(local_state_path(StateLocation::in_directory("/some/dir")),
              "/some/dir/mail-local.json");
    EXPECT_FALSE(local_state_path(StateLocation::nowhere()));
}

TEST(LocalState, MissingOrStrangeFilesMeanRichText) {
    QTemporaryDir dir;
    const auto location = StateLocation::in_directory(dir.path());
    const QString path = *local_state_path(location);
    EXPECT_EQ(load_compose_format(location), ComposeFormat::Html);
    // Only an exact lower-case "text" under a single compose_format key selects plain text. A
    // repeated key is refused even when both values agree, invalid UTF-8 spoils the value, and
    // 100000 open brackets check that deep nesting ends in the default.
    const std::pair<QByteArray, ComposeFormat> cases[] = {
        {R"({"compose_format":"text"})", ComposeFormat::Text},
        {R"({"other":1,"compose_format":"text"})", ComposeFormat::Text},
        {R"({"compose_format":"TEXT"})", ComposeFormat::Html},
        {R"({"compose_format":"html"})", ComposeFormat::Html},
        {R"({"compose_format":true})", ComposeFormat::Html},
        {R"({"compose_format":"text","compose_format":"text"})", ComposeFormat::Html},
        {R"(["text"])", ComposeFormat::Html},
        {"{\"compose_format\":\"te\xffxt\"}", ComposeFormat::Html},
        {QByteArray(100000, '['), ComposeFormat::Html},
        {"not json", ComposeFormat::Html},
        {"", ComposeFormat::Html},
    };
    for (const auto& [bytes, expected] : cases) {
        write_file(path, bytes);
        EXPECT_EQ(load_compose_format(location), expected) << bytes.left(60).toStdString();
    }
}

TEST(LocalState, SavesOnlyChangesCompactly) {
    QTemporaryDir dir;
    // Neither a nor a/b exists yet, so the first real save has to create both folders.
    const auto location = StateLocation::in_directory(dir.filePath("a/b"));
    ComposeFormat saved = ComposeFormat::Html;
    // The wanted format equals the saved one, so no file may appear, although none exists yet.
    EXPECT_FALSE(save_compose_format_if_changed(location, ComposeFormat::Html, saved));
    EXPECT_FALSE(QFile::exists(*local_state_path(location)));
    EXPECT_FALSE(save_compose_format_if_changed(location, ComposeFormat::Text, saved));
    EXPECT_EQ(saved, ComposeFormat::Text);
    EXPECT_EQ(read_file(*local_state_path(location)), R"({"compose_format":"text"})");
    EXPECT_EQ(load_compose_format(location), ComposeFormat::Text);
    EXPECT_FALSE(save_compose_format_if_changed(location, ComposeFormat::Html, saved));
    EXPECT_EQ(read_file(*local_state_path(location)), R"({"compose_format":"html"})");
    // No temporary files are left behind.
    EXPECT_EQ(QDir(dir.filePath("a/b")).entryList(QDir::Files), QStringList{"mail-local.json"});
}

TEST(LocalState, NowhereNeverTouchesTheDisk) {
    ComposeFormat saved = ComposeFormat::Html;
    EXPECT_FALSE(
        save_compose_format_if_changed(StateLocation::nowhere(), ComposeFormat::Text, saved));
    // With no file to write, the choice still counts as saved, so it lasts through the caller's
    // variable alone.
    EXPECT_EQ(saved, ComposeFormat::Text);
    EXPECT_EQ(load_compose_format(StateLocation::nowhere()), ComposeFormat::Html);
}

TEST(LocalState, FailedSavesShowTheBannerUntilOneSucceeds) {
    QTemporaryDir dir;
    // A file where the folder should be: the folder cannot be made.
    write_file(dir.filePath("blocked"), "x");
    const auto location = StateLocation::in_directory(dir.filePath("blocked/sub"));
    ComposeFormat saved = ComposeFormat::Html;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto banner = save_compose_format_if_changed(location, ComposeFormat::Text, saved);
        ASSERT_TRUE(banner);
        EXPECT_TRUE(banner->startsWith(kComposeFormatBanner)) << banner->toStdString();
        // A failed save must leave this value alone: Text still differs from Html, so the next
        // call tries again instead of seeing nothing to do.
        EXPECT_EQ(saved, ComposeFormat::Html);
    }
    ASSERT_TRUE(QFile::remove(dir.filePath("blocked")));
    EXPECT_FALSE(save_compose_format_if_changed(location, ComposeFormat::Text, saved));
    EXPECT_EQ(saved, ComposeFormat::Text);
}
