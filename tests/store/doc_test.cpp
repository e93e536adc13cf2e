/*
 * Checks that the mail state kept in the document, such as read marks, stars, folders, labels,
 * purges and the draft, holds against what a server fetch reports. Most MailDocument tests start
 * from an empty Document, make a message known with record_server_state or mark_present, change it
 * through apply_mail_action, and read it back through the getters or an overlay. That first step
 * matters: an action on a message the document does not know succeeds but stores nothing. The
 * DraftBounds and DraftJson tests call the cleaning and JSON functions directly, with no document.
 * Only ChangesArePersisted goes through a file.
 */
#include "store/doc.h"
#include "doc_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <set>

#include "host/core/document/persist.h"
#include "store/draft_bounds.h"
#include "store/draft_json.h"

using namespace mail;
using namespace mail::testing;
using host::crdt::kRoot;

namespace {

// The id is derived from message_id, so building a message twice from the same text gives the same
// document key. Everything not set here keeps MailMessage's defaults.
MailMessage message(const QString& message_id, FolderRole folder = FolderRole::Inbox,
                    bool read = false) {
    MailMessage m;
    m.message_id = message_id;
    m.id = stable_message_id(m.message_id);
    m.subject = "Subject " + message_id;
    m.folder = folder;
    m.read = read;
    return m;
}

// Accepted by is_bounded_calendar as it stands: CRLF line endings, METHOD:REQUEST and one VEVENT.
// The calendar tests edit copies of it, so a change here alters what they prove.
const QString kCalendar =
    "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// The digit is repeated 64 times after the prefix, so it alone decides both the identity of the
// attachment and whether its content id is valid: 'a' passes, while 'A' or 'B' fails because upper
// case is refused.
DraftAttachment attachment(char digit, std::uint64_t size = 10) {
    return {QString(kContentIdPrefix) + QString(64, QChar(digit)), "file.txt", "text/plain", size};
}

}  // namespace

// Recording the same unread copy a second time must not undo the SetRead made in between. The
// document's value is what the overlay shows, whatever the fetched copy carries.
TEST(MailDocument, LocalReadStateSurvivesAFetch) {
    Document doc;
    MailMessage m = message("<a@x>");
    ASSERT_TRUE(record_server_state(doc, m));
    EXPECT_TRUE(is_present(doc, key(m)));
    EXPECT_EQ(read_of(doc, key(m)), false);
    ASSERT_TRUE(apply_mail_action(doc, action::SetRead{{key(m)}, true}));
    // The server still says unread.
    ASSERT_TRUE(record_server_state(doc, m));
    // The collection gets the fetched copy, still unread, so the overlay has to turn the flag
    // itself and the revision must move with it.
    MessageCollection collection{{m}};
    const auto before = collection.revision;
    overlay(doc, collection);
    ASSERT_EQ(collection.messages.size(), 1u);
    EXPECT_TRUE(collection.messages[0].read);
    EXPECT_NE(collection.revision, before);
    // A second overlay finds nothing to change and keeps the revision.
    const auto settled = collection.revision;
    overlay(doc, collection);
    EXPECT_EQ(collection.revision, settled);
}

// A purge leaves a trace in the document: the message is no longer present but is hidden. That
// trace is what keeps a later fetch from bringing it back, so it must not be cleaned away with the
// message.
TEST(MailDocument, PurgedMessageStaysGone) {
    Document doc;
    MailMessage m = message("<gone@x>", FolderRole::Trash);
    ASSERT_TRUE(record_server_state(doc, m));
    ASSERT_TRUE(apply_mail_action(doc, action::Purge{{key(m)}}));
    EXPECT_FALSE(is_present(doc, key(m)));
    EXPECT_TRUE(is_hidden(doc, key(m)));
    // Fetched again: not revived, removed by the next overlay.
    ASSERT_TRUE(record_server_state(doc, m));
    ASSERT_TRUE(mark_present(doc, key(m)));
    EXPECT_FALSE(is_present(doc, key(m)));
    MailMessage other = message("<other@x>");
    // The document has never heard of the other message, so the overlay must keep it while
    // removing the purged one.
    MessageCollection collection{{m, other}};
    const auto before = collection.revision;
    overlay(doc, collection);
    ASSERT_EQ(collection.messages.size(), 1u);
    EXPECT_EQ(collection.messages[0].id, other.id);
    EXPECT_NE(collection.revision, before);
    // Actions on it are skipped.
    ASSERT_TRUE(apply_mail_action(doc, action::SetStarred{{key(m)}, true}));
    // This is false and not nullopt: the value recorded from the server can still be read after
    // the purge, and the skipped action has not altered it.
    EXPECT_EQ(starred_of(doc, key(m)), false);
    // Purge differs from the flag actions here: it fails for a message that is already gone
    // instead of skipping it.
    EXPECT_FALSE(apply_mail_action(doc, action::Purge{{key(m)}}));
}

TEST(MailDocument, UnknownMessageIsLeftAsTheServerSaysAndActionsSkipIt) {
    Document doc;
    ASSERT_TRUE(create_folder(doc, "f", "Folder"));  // the document is not empty
    MailMessage m = message("<new@x>", FolderRole::Sent, true);
    // Star, label, folder and read mark all differ from the defaults, so the comparison of the
    // whole message below would show an overlay that reset any of them.
    m.starred = true;
    m.labels = {"server"};
    EXPECT_FALSE(is_hidden(doc, key(m)));
    EXPECT_FALSE(is_present(doc, key(m)));
    MessageCollection collection{{m}};
    const auto before = collection.revision;
    overlay(doc, collection);
    ASSERT_EQ(collection.messages.size(), 1u);
    EXPECT_EQ(collection.messages[0], m);
    EXPECT_EQ(collection.revision, before);
    // Success here does not mean that something was stored. The key is unknown, so read_of still
    // has no value to give afterwards.
    ASSERT_TRUE(apply_mail_action(doc, action::SetRead{{key(m)}, false}));
    EXPECT_EQ(read_of(doc, key(m)), std::nullopt);
    // Marking it present first (as the UI does) lets the action through.
    ASSERT_TRUE(mark_present(doc, key(m)));
    ASSERT_TRUE(apply_mail_action(doc, action::SetRead{{key(m)}, false}));
    EXPECT_EQ(read_of(doc, key(m)), false);
}

// A purge is all or nothing. One message outside the trash refuses the whole action, and the equal
// dumps show that message a, which is in the trash, was not purged on the way.
TEST(MailDocument, PurgeNeedsEveryMessageInTrash) {
    Document doc;
    MailMessage a = message("<a@x>", FolderRole::Trash);
    MailMessage b = message("<b@x>", FolderRole::Inbox);
    ASSERT_TRUE(record_server_states(doc, {a, b}));
    const std::string before = doc.dump();
    auto refused = apply_mail_action(doc, action::Purge{{key(a), key(b)}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kPurgeRefused);
    EXPECT_EQ(doc.dump(), before);
    // An empty list and a key that names no message are refused as well, so a purge cannot succeed
    // without having a message to act on.
    EXPECT_FALSE(apply_mail_action(doc, action::Purge{{}}));
    EXPECT_FALSE(apply_mail_action(doc, action::Purge{{"not-a-message"}}));
    // The folder that counts is the document's own. The server last reported b in the inbox, yet
    // after this local move the same purge that was refused above goes through.
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(b)}, "trash"}));
    ASSERT_TRUE(apply_mail_action(doc, action::Purge{{key(a), key(b)}}));
    EXPECT_FALSE(is_present(doc, key(a)));
    EXPECT_FALSE(is_present(doc, key(b)));
}

// Without a local change the document follows the server, so the second fetch replaces star,
// folder and read mark. This is the counterpart of the read mark that survives a fetch because it
// was set in Mail.
TEST(MailDocument, FetchesStoreTheServersValuesAndAMoveToNoRoleChangesNothing) {
    Document doc;
    MailMessage m = message("<m@x>", FolderRole::Archive);
    m.starred = true;
    ASSERT_TRUE(record_server_state(doc, m));
    EXPECT_EQ(starred_of(doc, key(m)), true);
    EXPECT_EQ(folder_of(doc, key(m)), FolderRole::Archive);
    // Nothing was changed in Mail, so a later fetch's values are stored.
    m.starred = false;
    m.folder = FolderRole::Junk;
    m.read = true;
    ASSERT_TRUE(record_server_state(doc, m));
    EXPECT_EQ(starred_of(doc, key(m)), false);
    EXPECT_EQ(folder_of(doc, key(m)), FolderRole::Junk);
    EXPECT_EQ(read_of(doc, key(m)), true);
    // Moving to a folder text that is no role changes nothing.
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(m)}, "Archive"}));
    // Folder words are matched by case: "Archive" names no role and is ignored, while "archive" in
    // the next move is accepted. The ignored move must leave no pending change behind either.
    EXPECT_EQ(folder_of(doc, key(m)), FolderRole::Junk);
    EXPECT_FALSE(pending_of(doc, key(m)));
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(m)}, "archive"}));
    EXPECT_EQ(folder_of(doc, key(m)), FolderRole::Archive);
}

TEST(MailDocument, LabelsAreASetInInsertionOrder) {
    Document doc;
    MailMessage m = message("<l@x>");
    ASSERT_TRUE(record_server_state(doc, m));
    ASSERT_TRUE(apply_mail_action(doc, action::AddLabel{{key(m)}, "Work"}));
    // Labels are cleaned before they are compared. This one becomes "Work", which is already in
    // the set, so no second entry appears; the blank label further down cleans to nothing and is
    // not added.
    ASSERT_TRUE(apply_mail_action(doc, action::AddLabel{{key(m)}, "  Work\n"}));
    ASSERT_TRUE(apply_mail_action(doc, action::AddLabel{{key(m)}, "Home"}));
    ASSERT_TRUE(apply_mail_action(doc, action::AddLabel{{key(m)}, " \t "}));
    EXPECT_EQ(labels_of(doc, key(m)), (QStringList{"Work", "Home"}));
    const std::string before = doc.dump();
    // Removing a label that is not there must not write at all, which the unchanged dump proves
    // more strictly than comparing the labels would.
    ASSERT_TRUE(apply_mail_action(doc, action::RemoveLabel{{key(m)}, "Absent"}));
    EXPECT_EQ(doc.dump(), before);
    // A label that is too long is cut and not refused: 200 characters are stored as the first 128.
    // Removing it later therefore takes the cut text.
    ASSERT_TRUE(apply_mail_action(doc, action::AddLabel{{key(m)}, QString(200, 'x')}));
    EXPECT_EQ(labels_of(doc, key(m)).last(), QString(128, 'x'));

    MessageCollection collection{{m}};
    overlay(doc, collection);
    EXPECT_EQ(collection.messages[0].labels, (QStringList{"Work", "Home", QString(128, 'x')}));
    ASSERT_TRUE(apply_mail_action(doc, action::RemoveLabel{{key(m)}, "Work"}));
    ASSERT_TRUE(apply_mail_action(doc, action::RemoveLabel{{key(m)}, "Home"}));
    ASSERT_TRUE(apply_mail_action(doc, action::RemoveLabel{{key(m)}, QString(128, 'x')}));
    // The collection still carries the three labels from the first overlay. An emptied label list
    // in the document has to clear them, not count as having nothing to say.
    overlay(doc, collection);
    EXPECT_TRUE(collection.messages[0].labels.isEmpty());
}

// Folder actions with unusable input report success and write nothing, so the limits show in the
// document's dump and not in the result.
TEST(MailDocument, FolderLimits) {
    Document doc;
    const std::string before = doc.dump();
    ASSERT_TRUE(apply_mail_action(doc, action::CreateFolder{"id-1", ""}));
    // The name is trimmed to the control character alone, which is then dropped, so it counts as
    // empty like the one before.
    ASSERT_TRUE(apply_mail_action(doc, action::CreateFolder{"id-1", " \x01 "}));
    // One character past the longest id: 129 is ignored, while 128 is accepted below. Ids are not
    // cut as names are, since a cut id would no longer be the one the caller uses.
    ASSERT_TRUE(apply_mail_action(doc, action::CreateFolder{QString(129, 'i'), "Name"}));
    ASSERT_TRUE(apply_mail_action(doc, action::RenameFolder{"id-1", "Name"}));
    EXPECT_EQ(doc.dump(), before);
    ASSERT_TRUE(apply_mail_action(doc, action::CreateFolder{QString(128, 'i'), "Long id"}));
    ASSERT_TRUE(apply_mail_action(doc, action::CreateFolder{"b", " Bee\n"}));
    ASSERT_TRUE(apply_mail_action(doc, action::CreateFolder{"a", QString(100, 'n')}));
    ASSERT_TRUE(apply_mail_action(doc, action::CreateFolder{"Z", "Zed"}));
    // Folders come sorted by id and not in order of creation. "Z" is byte 0x5A and "a" is 0x61, so
    // the order is Z, a, b and then the long id; once "a" is deleted, "b" moves up to index 1.
    auto folders = list_folders(doc);
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0], (std::pair<QString, QString>{"Z", "Zed"}));  // byte order
    EXPECT_EQ(folders[1].first, "a");
    // Names are cut to 96 characters, here from 100.
    EXPECT_EQ(folders[1].second.size(), 96);
    EXPECT_EQ(folders[2], (std::pair<QString, QString>{"b", "Bee"}));
    ASSERT_TRUE(apply_mail_action(doc, action::RenameFolder{"b", "Bees"}));
    ASSERT_TRUE(apply_mail_action(doc, action::DeleteFolder{"a"}));
    ASSERT_TRUE(apply_mail_action(doc, action::DeleteFolder{"missing"}));
    folders = list_folders(doc);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[1], (std::pair<QString, QString>{"b", "Bees"}));
}

TEST(MailDocument, MessageIdentity) {
    // A missing Message-ID and a blank one each get a new id on each call. Two forms over two
    // rounds give four distinct ids, so unrelated messages without an id are never taken for one
    // another.
    std::set<MessageId> ids;
    for (int fetch = 0; fetch < 2; ++fetch)
        for (const auto& missing : {std::optional<QString>(), std::optional<QString>("  ")})
            ids.insert(stable_message_id(missing));
    EXPECT_EQ(ids.size(), 4u);
    // Blanks and angle brackets around the text, even doubled ones, do not count towards identity,
    // so the same message written differently maps to one key.
    EXPECT_EQ(stable_message_id(QString("<abc@example.com>")),
              stable_message_id(QString("  abc@example.com ")));
    EXPECT_EQ(stable_message_id(QString("<<abc@example.com>>")),
              stable_message_id(QString("abc@example.com")));
    const QString k = message_key(stable_message_id(QString("<abc@example.com>")));
    EXPECT_EQ(k.size(), 36);
    EXPECT_EQ(k, k.toLower());
    EXPECT_EQ(message_id_from_key(k), stable_message_id(QString("abc@example.com")));
}

TEST(MailDocument, DraftRoundTripAndCalendarRemoval) {
    Document doc;
    // Before the first save there is no draft to load, which is not the same as an empty draft:
    // after a discard, load_draft returns one holding the defaults.
    EXPECT_FALSE(load_draft(doc));
    DraftData draft;
    draft.to = "a@x";
    draft.subject = "Meeting";
    draft.body = "Body\r\nline";
    draft.html_body = "<p>Body</p>";
    draft.calendar_ics = kCalendar;
    // The second entry repeats the first one's content id, and the third has upper-case digits, so
    // one of the three is kept.
    draft.attachments = {attachment('a'), attachment('a'), attachment('B')};
    ASSERT_TRUE(apply_mail_action(doc, action::SaveDraft{draft}));
    auto loaded = load_draft(doc);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->to, "a@x");
    EXPECT_EQ(loaded->calendar_ics, kCalendar);
    EXPECT_EQ(loaded->html_body, "<p>Body</p>");
    ASSERT_EQ(loaded->attachments.size(), 1u);  // duplicate and invalid ones dropped
    EXPECT_EQ(loaded->attachments[0], attachment('a'));

    // Without an invitation the stored one goes, and so does the HTML body.
    draft.calendar_ics.reset();
    draft.html_body.reset();
    // The line break is removed without a space in its place, giving "Linebreak". The body, by
    // contrast, is a field that may span lines.
    draft.subject = "Line\nbreak";
    ASSERT_TRUE(apply_mail_action(doc, action::SaveDraft{draft}));
    loaded = load_draft(doc);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->calendar_ics);
    EXPECT_FALSE(loaded->html_body);
    EXPECT_EQ(loaded->subject, "Linebreak");

    // A stored calendar with LF line endings is dropped on load; so is
    // attachment text that does not parse.
    {
        // Writing to the map directly goes round the cleaning that SaveDraft does. It shows that
        // load_draft checks what it reads for itself, so one bad field costs that field and not
        // the whole draft.
        auto tx = doc.transaction();
        const auto map = *doc.get_map(kRoot, "draft");
        tx.put(map, "calendar_ics",
               std::string("BEGIN:VCALENDAR\nMETHOD:REQUEST\nBEGIN:VEVENT\nEND:VCALENDAR\n"));
        tx.put(map, "attachments", std::string("[{\"content_id\":"));
        // An integer where text belongs reads as an empty string.
        tx.put(map, "to", std::int64_t(5));
        ASSERT_TRUE(tx.commit());
    }
    loaded = load_draft(doc);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->calendar_ics);
    EXPECT_TRUE(loaded->attachments.empty());
    EXPECT_EQ(loaded->to, "");

    ASSERT_TRUE(apply_mail_action(doc, action::DiscardDraft{}));
    // Discarding empties the draft map but keeps it in place, so load_draft still finds a draft
    // afterwards, equal to a default DraftData.
    auto draft_map = doc.get_map(kRoot, "draft");
    ASSERT_TRUE(draft_map);
    EXPECT_TRUE(doc.keys(*draft_map).empty());
    loaded = load_draft(doc);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, DraftData{});
}

TEST(MailDocument, WrongKindsReadAsUnset) {
    Document doc;
    MailMessage m = message("<w@x>");
    {
        auto tx = doc.transaction();
        const auto flags = tx.ensure_map(kRoot, "flags");
        const auto entry = tx.ensure_map(flags, key(m).toStdString());
        // Each field gets a value of a kind it should not have. The getters must not convert it:
        // the integer 1 reads as unset and not as true.
        tx.put(entry, "read", std::int64_t(1));
        tx.put(entry, "starred", std::string("yes"));
        tx.put(entry, "folder", true);
        tx.put(entry, "labels", std::string("not a list"));
        ASSERT_TRUE(tx.commit());
    }
    EXPECT_EQ(read_of(doc, key(m)), std::nullopt);
    EXPECT_EQ(starred_of(doc, key(m)), std::nullopt);
    EXPECT_EQ(folder_of(doc, key(m)), std::nullopt);
    EXPECT_TRUE(labels_of(doc, key(m)).isEmpty());
    // Presence comes from the flags entry; writing replaces the wrong kinds.
    EXPECT_TRUE(is_present(doc, key(m)));
    ASSERT_TRUE(apply_mail_action(doc, action::AddLabel{{key(m)}, "fixed"}));
    EXPECT_EQ(labels_of(doc, key(m)), QStringList{"fixed"});
    // A value of the wrong kind does not count as a choice made in Mail, so the server's state may
    // replace it.
    ASSERT_TRUE(record_server_state(doc, m));
    EXPECT_EQ(read_of(doc, key(m)), false);
}

TEST(MailDocument, ChangesArePersisted) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mail.sqlite3");
    MailMessage m = message("<p@x>", FolderRole::Trash);
    {
        // The inner scope closes the store before the same file is opened again, so what is read
        // below comes from the file. The doc reference belongs to the store and must not be used
        // after it.
        auto store = host::persist::open(path);
        ASSERT_TRUE(store);
        Document& doc = store.value()->document();
        ASSERT_TRUE(record_server_state(doc, m));
        ASSERT_TRUE(apply_mail_action(doc, action::AddLabel{{key(m)}, "kept"}));
        ASSERT_TRUE(apply_mail_action(doc, action::CreateFolder{"f", "Folder"}));
        DraftData draft;
        draft.to = "someone@x";
        ASSERT_TRUE(apply_mail_action(doc, action::SaveDraft{draft}));
    }
    auto store = host::persist::open(path);
    ASSERT_TRUE(store);
    Document& doc = store.value()->document();
    EXPECT_EQ(labels_of(doc, key(m)), QStringList{"kept"});
    EXPECT_EQ(list_folders(doc).size(), 1u);
    EXPECT_EQ(load_draft(doc)->to, "someone@x");
    EXPECT_EQ(folder_of(doc, key(m)), FolderRole::Trash);
}

// The stored draft is the newest draft saved, whole: an optional part the
// newer draft lacks must not survive from an older one.
TEST(MailDocument, ANewerDraftNeverShowsAnOlderDraftsOptionalParts) {
    DraftData rich;
    rich.to = "a@x";
    rich.subject = "Older";
    rich.body = "older body";
    rich.html_body = "<p><b>older</b> body</p>";
    rich.calendar_ics = kCalendar;
    rich.attachments = {attachment('a')};
    // Each case removes optional parts from a copy of the rich draft. The last one removes all
    // three together, in case clearing one part depends on another being there.
    const struct {
        const char* name;
        void (*strip)(DraftData&);
    } cases[] = {
        {"plain body", [](DraftData& d) { d.html_body.reset(); }},
        {"no invitation", [](DraftData& d) { d.calendar_ics.reset(); }},
        {"no attachments", [](DraftData& d) { d.attachments.clear(); }},
        {"all three",
         [](DraftData& d) {
             d.html_body.reset();
             d.calendar_ics.reset();
             d.attachments.clear();
         }},
    };
    for (const auto& c : cases) {
        // A new document for each case keeps the parts stored by one case from affecting the next.
        Document doc;
        ASSERT_TRUE(store_draft(doc, rich));
        DraftData newer = rich;
        newer.subject = "Newer";
        newer.body = "newer body";
        c.strip(newer);
        ASSERT_TRUE(store_draft(doc, newer));
        const auto loaded = load_draft(doc);
        ASSERT_TRUE(loaded) << c.name;
        EXPECT_EQ(*loaded, newer) << c.name;
    }
}

TEST(DraftBounds, CleanText) {
    // With the last argument false, tabs, line breaks and control characters are dropped,
    // including U+0085. With true, as in the next check, tab, CR and LF stay and other control
    // characters still go.
    EXPECT_EQ(clean_text("  a\tb\nc\x01\x7f\u0085d  ", 100, false), "abcd");
    EXPECT_EQ(clean_text("  a\tb\r\nc\x01  ", 100, true), "a\tb\r\nc");
    // The control character stands in front of the space, so trimming stops at it; dropping it
    // afterwards leaves the space at the start.
    EXPECT_EQ(clean_text("\x01 a", 100, false), " a");  // trimmed before dropping
    // The limit counts whole characters and not UTF-16 units: the three kept here take four units
    // in a QString, and the emoji is not split.
    EXPECT_EQ(clean_text(QString::fromUtf8("é😀xyz"), 3, false), QString::fromUtf8("é😀x"));
    EXPECT_EQ(clean_text("", 5, true), "");
}

// Each variant is made from a fresh copy of the accepted calendar, so no refusal can stem from an
// earlier edit.
TEST(DraftBounds, Calendar) {
    EXPECT_TRUE(is_bounded_calendar(kCalendar));
    QString two_events = kCalendar;
    two_events.insert(two_events.indexOf("END:VCALENDAR"), "BEGIN:VEVENT\r\nEND:VEVENT\r\n");
    EXPECT_FALSE(is_bounded_calendar(two_events));
    QString cancel = kCalendar;
    cancel.replace("REQUEST", "CANCEL");
    EXPECT_FALSE(is_bounded_calendar(cancel));
    QString lf = kCalendar;
    lf.replace("\r\n", "\n");
    EXPECT_FALSE(is_bounded_calendar(lf));
    QString nul = kCalendar;
    nul.insert(20, QChar(0));
    EXPECT_FALSE(is_bounded_calendar(nul));
    QString big = kCalendar;
    big.insert(big.indexOf("END:VEVENT"), QString(262144, 'x'));
    EXPECT_FALSE(is_bounded_calendar(big));
}

TEST(DraftBounds, Attachments) {
    EXPECT_TRUE(content_id_is_valid(attachment('0').content_id));
    EXPECT_FALSE(content_id_is_valid(attachment('A').content_id));
    // The digits must number exactly 64: one fewer and one more are both refused.
    EXPECT_FALSE(content_id_is_valid(QString(kContentIdPrefix) + QString(63, 'a')));
    EXPECT_FALSE(content_id_is_valid(QString(kContentIdPrefix) + QString(65, 'a')));
    DraftAttachment bad = attachment('1');
    bad.filename = "dir/file";
    EXPECT_FALSE(attachment_is_valid(bad));
    bad = attachment('1');
    bad.mime = "text";
    EXPECT_FALSE(attachment_is_valid(bad));
    // The size limit is inclusive, so an attachment of exactly kMaxAttachmentBytes passes and one
    // byte more does not.
    EXPECT_TRUE(attachment_is_valid(attachment('1', kMaxAttachmentBytes)));
    EXPECT_FALSE(attachment_is_valid(attachment('1', kMaxAttachmentBytes + 1)));

    std::vector<DraftAttachment> many;
    const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
        many.push_back(attachment(digits[i]));
    // A seventeenth attachment with an id of its own. It is no duplicate, and the sizes add up to
    // a mere 161 bytes, so it is the count limit of 16 that drops it.
    many.push_back({QString(kContentIdPrefix) + QString(63, 'a') + "b", "x", "a/b", 1});
    EXPECT_EQ(clean_attachment_list(many).size(), 16u);
    // Four files of 32 MiB reach 128 MiB exactly and are kept, so the total limit is inclusive
    // too. The list is shortened and not refused as a whole.
    std::vector<DraftAttachment> big;
    for (int i = 0; i < 5; ++i)
        big.push_back(attachment(digits[i], kMaxAttachmentBytes));
    auto kept = clean_attachment_list(big);
    EXPECT_EQ(kept.size(), 4u);  // a fifth 32 MiB file would pass 128 MiB
}

TEST(DraftJson, WritesEveryKeyInOrderAndReadsWithDefaults) {
    DraftData draft;
    draft.to = "t";
    draft.attachments = {attachment('c', 3)};
    // An absent HTML body and calendar are written as null, while unset reply fields such as
    // in_reply_to are left out altogether. The text is compared whole, so the order of the keys is
    // fixed as well.
    EXPECT_EQ(json::compact(draft_to_json(draft)),
              R"({"to":"t","cc":"","bcc":"","subject":"","body":"","html_body":null,)"
              R"("calendar_ics":null,"attachments":[{"content_id":"mail-attachment:blake3:)" +
                  std::string(64, 'c') +
                  R"(","filename":"file.txt","mime":"text/plain","size":3}]})");
    auto back = draft_from_json(draft_to_json(draft));
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), draft);

    // The body, the optional parts and the attachments may be missing and take their defaults. The
    // subject may not, as the next case shows.
    auto minimal =
        draft_from_json(json::parse_strict(R"({"to":"a","cc":"","bcc":"","subject":"s"})").value());
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal.value().subject, "s");
    EXPECT_TRUE(minimal.value().body.isEmpty());
    auto missing = draft_from_json(json::parse_strict(R"({"to":"a","cc":"","bcc":""})").value());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `subject`");
    // A negative size is reported as an error; it must not wrap round to a huge unsigned number.
    auto bad_size = draft_from_json(
        json::parse_strict(
            R"({"to":"a","cc":"","bcc":"","subject":"","attachments":[{"content_id":"c","filename":"f","mime":"m","size":-1}]})")
            .value());
    ASSERT_FALSE(bad_size);
    EXPECT_EQ(bad_size.error(), "invalid value: integer `-1`, expected u64");
}

// A reply saved as a draft and opened again must still name the message it
// answers, or sending it later would start a new thread.
TEST(MailDocument, ReplyDraftKeepsItsThreadAndSenderThroughSaveJsonAndDiscard) {
    Document doc;
    DraftData reply;
    reply.to = "a@x";
    reply.subject = "Re: plans";
    reply.from_account = " Bob@Two.Example ";
    reply.forwards = "<fwd@lists.example>";
    reply.in_reply_to = " <parent@lists.example> ";
    // Two of the four survive, in their order: "no good@x" is dropped for its space, and the third
    // equals the first once the brackets are gone.
    reply.references = {"<root@lists.example>", "no good@x", "root@lists.example",
                        "parent@lists.example"};
    ASSERT_TRUE(apply_mail_action(doc, action::SaveDraft{reply}));
    auto loaded = load_draft(doc);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->in_reply_to, "parent@lists.example");
    EXPECT_EQ(loaded->references, QStringList({"root@lists.example", "parent@lists.example"}));
    // A reopened draft is sent from the account it was written for.
    EXPECT_EQ(loaded->from_account, "bob@two.example");
    EXPECT_EQ(loaded->forwards, "fwd@lists.example");

    // The loaded draft is already cleaned, so its trip through JSON can be compared as a whole.
    auto back = draft_from_json(draft_to_json(*loaded));
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), *loaded);
    EXPECT_NE(json::compact(draft_to_json(*loaded)).find(R"("in_reply_to":"parent@lists.example")"),
              std::string::npos);

    // Saving a draft that answers nothing forgets the old thread.
    DraftData fresh;
    fresh.to = "a@x";
    ASSERT_TRUE(apply_mail_action(doc, action::SaveDraft{fresh}));
    loaded = load_draft(doc);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->in_reply_to);
    EXPECT_TRUE(loaded->references.isEmpty());
    EXPECT_TRUE(loaded->from_account.isEmpty());
    EXPECT_FALSE(loaded->forwards);

    // The reply is saved again so that the discard has a thread to forget; the fresh draft above
    // had already cleared it.
    ASSERT_TRUE(apply_mail_action(doc, action::SaveDraft{reply}));
    ASSERT_TRUE(apply_mail_action(doc, action::DiscardDraft{}));
    loaded = load_draft(doc);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->in_reply_to);
    EXPECT_TRUE(loaded->references.isEmpty());
}

TEST(DraftBounds, MessageIdsThatCouldBreakAHeaderAreDropped) {
    // An id is either accepted, with outer blanks and brackets removed, or dropped whole; it is
    // never repaired from the inside. The one with CR LF shows why: written into a header, it
    // would start a header line of its own.
    const struct {
        const char* in;
        std::optional<QString> out;
    } cases[] = {
        {"abc@example.com", "abc@example.com"},
        {" <abc@example.com> ", "abc@example.com"},
        {"", std::nullopt},
        {"<>", std::nullopt},
        {"a b@example.com", std::nullopt},
        {"a@example.com>\r\nBcc: x@example.com", std::nullopt},
        {"<a<b@example.com>", std::nullopt},
        {"\xc3\xbc@example.com", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_message_id(QString::fromUtf8(c.in)), c.out) << c.in;
    // The length limit is inclusive. The text also shows that an id needs no "@" to be accepted.
    EXPECT_EQ(clean_message_id(QString(kMaxMessageIdChars, 'a')), QString(kMaxMessageIdChars, 'a'));
    EXPECT_FALSE(clean_message_id(QString(kMaxMessageIdChars + 1, 'a')));
}
