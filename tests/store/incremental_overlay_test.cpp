// overlay_changes visits only the messages that changed since the last
// overlay; whatever path wrote the change, the collection must come out as a
// full overlay leaves it.
#include <gtest/gtest.h>

#include <functional>

#include "store/doc.h"
#include "store/recorded_states.h"

using namespace mail;

namespace {

// Messages 0 to 39 are in the starting collection. Cases that need a new message use indexes above
// kMessages, so raising this number keeps them apart.
constexpr int kMessages = 40;

// The remainders spread the states so that neighbours differ: message 1 is unread in the inbox,
// message 3 is unread in the trash, and message 10 is read and starred in the inbox. The purge
// case relies on multiples of 3 being in the trash, since a purge is refused elsewhere.
MailMessage message(int i) {
    MailMessage m;
    m.message_id = QString("<%1@incremental.example>").arg(i);
    m.id = stable_message_id(m.message_id);
    m.subject = QString("Message %1").arg(i);
    m.read = i % 2 == 0;
    m.starred = i % 5 == 0;
    m.folder = i % 3 == 0 ? FolderRole::Trash : FolderRole::Inbox;
    return m;
}

QString key(int i) {
    return message_key(message(i).id);
}

// Writes one line per message in collection order, so a difference in order or a missing message
// shows as well as a differing flag, and a failure prints readable text. The subject is left out,
// so a change to it would not be noticed.
std::string shown(const MessageCollection& collection) {
    std::string out;
    for (const auto& m : collection.messages)
        out += (message_key(m.id) + ' ' + (m.read ? 'r' : '-') + (m.starred ? 's' : '-') + ' ' +
                folder_role_word(m.folder) + ' ' + m.labels.join(',') + '\n')
                   .toStdString();
    return out;
}

// What the window does: the changes when they can be told, else everything.
void reconcile(const Document& doc, MessageCollection& collection, std::uint64_t journal) {
    // A false result is no failure of the overlay: it says that the changes since that journal
    // revision cannot be told, and the full overlay takes over.
    if (!overlay_changes(doc, collection, journal)) overlay(doc, collection);
}

// One way in which a change can reach the document or the collection. The expected result of
// overlay_changes is part of the case, because a needless fallback to the full overlay would still
// give the right collection and go unnoticed.
struct Case {
    const char* name;
    // Changes the document (and, for a fetch, the collection as the window would).
    std::function<void(Document&, MessageCollection&)> change;
    // Whether the journal can tell (a merge cannot: the window lays everything over).
    bool incremental = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures, not the
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Star and subject stay as message() made them; only the read mark and the folder are the
// server's.
MailMessage server_copy(int i, bool read, FolderRole folder) {
    MailMessage m = message(i);
    m.read = read;
    m.folder = folder;
    return m;
}

const Case kCases[] = {
    {"mail action read",
     [](Document& doc, MessageCollection&) {
         (void)apply_mail_action(doc, action::SetRead{{key(1), key(3)}, true});
     }},
    {"mail action star",
     [](Document& doc, MessageCollection&) {
         (void)apply_mail_action(doc, action::SetStarred{{key(2)}, true});
     }},
    {"mail action move",
     [](Document& doc, MessageCollection&) {
         (void)apply_mail_action(doc, action::Move{{key(4), key(5)}, "archive"});
     }},
    {"mail action label added then removed",
     [](Document& doc, MessageCollection&) {
         (void)apply_mail_action(doc, action::AddLabel{{key(7), key(8)}, "work"});
         (void)apply_mail_action(doc, action::RemoveLabel{{key(8)}, "work"});
     }},
    {"mail action purge",
     [](Document& doc, MessageCollection&) {
         (void)apply_mail_action(doc, action::Purge{{key(0), key(3)}});
     }},
    {"pending mark confirmed by the server",
     [](Document& doc, MessageCollection& collection) {
         (void)apply_mail_action(doc, action::SetRead{{key(1)}, true});
         (void)confirm_change(doc, key(1), {.read = true});
         // The server then reports it read; the window inserts its copy.
         const MailMessage copy = server_copy(1, true, FolderRole::Inbox);
         (void)record_server_states(doc, {copy});
         collection.insert(copy);
     }},
    {"pending mark dropped after a refusal",
     [](Document& doc, MessageCollection&) {
         (void)apply_mail_action(doc, action::SetStarred{{key(4)}, true});
         (void)drop_pending(doc, key(4), {.starred = true});
     }},
    {"server fetch changes read and folder; a pending change still wins",
     [](Document& doc, MessageCollection& collection) {
         (void)apply_mail_action(doc, action::SetRead{{key(10)}, true});
         // Messages 11 and 13 have no local change, so the server's values count: 11 goes from
         // unread in the inbox to read in the archive, and 13 from the inbox to Sent.
         const std::vector<MailMessage> fetched{server_copy(10, false, FolderRole::Inbox),
                                                server_copy(11, true, FolderRole::Archive),
                                                server_copy(13, false, FolderRole::Sent)};
         (void)record_server_states(doc, fetched);
         for (const auto& m : fetched)
             collection.insert(m);
     }},
    {"new messages from the cache and the server",
     [](Document& doc, MessageCollection& collection) {
         // Unknown to both the document and the collection until now. The cached copy and the
         // fetched one are recorded through different functions, and both must come out right.
         const MailMessage cached = message(kMessages + 1);
         (void)record_cached_state(doc, cached);
         collection.insert(cached);
         const MailMessage fetched = server_copy(kMessages + 2, true, FolderRole::Archive);
         (void)record_server_states(doc, {fetched});
         collection.insert(fetched);
     }},
    {"a new message the document already hides",
     [](Document& doc, MessageCollection& collection) {
         // The document hides this message before any copy of it has been recorded. The copy
         // inserted afterwards must be visited and removed, although it was never shown.
         const MailMessage gone = message(kMessages + 3);
         (void)mark_purged(doc, message_key(gone.id));
         collection.insert(gone);
     }},
    {"an optimistic change of the collection alone is put right",
     [](Document&, MessageCollection& collection) {
         // Nothing is written to the document, so its journal cannot name these messages. The
         // collection has to remember what it changed: message 6 must lose its star again and
         // message 9 must return to the trash.
         collection.toggle_starred(message(6).id);
         collection.set_folder(message(9).id, FolderRole::Drafts);
     }},
    {"a merge from another replica",
     [](Document& doc, MessageCollection&) {
         // The other replica uses an actor number different from the test document's 1, as
         // replicas of a CRDT must. It first takes over the document's state, so its changes build
         // on the same entries.
         Document other(7);
         (void)other.merge(doc.state());
         (void)write_read(other, key(12), true);
         (void)add_label(other, key(14), "travel");
         (void)mark_purged(other, key(15));
         (void)doc.merge(other.state());
     },
     false},
    {"nothing changed", [](Document&, MessageCollection&) {}},
};

class IncrementalOverlay : public ::testing::TestWithParam<Case> {};

// Runs one change through two copies of the collection, one laid over whole and one by changes
// alone, and expects the same text from both.
TEST_P(IncrementalOverlay, ShowsWhatAFullOverlayShows) {
    Document doc(1);
    MessageCollection collection;
    for (int i = 0; i < kMessages; ++i) {
        collection.insert(message(i));
        (void)record_server_state(doc, message(i));
    }
    (void)add_label(doc, key(8), "work");
    overlay(doc, collection);
    // Taken after the setup is written and laid over, and before the case makes its change. Any
    // later and the change would fall outside what overlay_changes is asked about.
    const std::uint64_t journal = doc.journal().revision();

    GetParam().change(doc, collection);
    // Copied after the change, so both collections hold the same inserted or altered messages and
    // differ only in how they are brought up to date.
    MessageCollection full = collection;
    overlay(doc, full);
    // This call already updates the collection when it succeeds. The reconcile below then repeats
    // it from the same journal revision, so visiting a change twice must do no harm; after a merge
    // it is reconcile that does the work.
    EXPECT_EQ(overlay_changes(doc, collection, journal), GetParam().incremental);
    reconcile(doc, collection, journal);
    EXPECT_EQ(shown(collection), shown(full));
    // The collection itself is now current: a full overlay changes nothing.
    const std::uint64_t revision = collection.revision;
    overlay(doc, collection);
    EXPECT_EQ(collection.revision, revision);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, IncrementalOverlay, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name;
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so "mail action read" becomes "mail_action_read". Names must stay
                             // distinct after this. The cast is needed because isalnum is
                             // undefined for negative char values.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(IncrementalOverlay, ChangesInOneTransactionAfterAnotherAreAllSeen) {
    Document doc(1);
    MessageCollection collection;
    for (int i = 0; i < kMessages; ++i)
        collection.insert(message(i));
    overlay(doc, collection);
    std::uint64_t journal = doc.journal().revision();
    for (int i = 0; i < kMessages; ++i) {
        (void)apply_mail_action(doc, action::SetStarred{{key(i)}, i % 2 == 1});
        // Compares after messages 3, 7 and so on up to 39, which makes ten rounds of four actions
        // each.
        if (i % 4 != 3) continue;
        MessageCollection full = collection;
        overlay(doc, full);
        ASSERT_TRUE(overlay_changes(doc, collection, journal));
        // Moves the mark forward, so the next round asks only about what was written after this
        // one.
        journal = doc.journal().revision();
        EXPECT_EQ(shown(collection), shown(full)) << "after message " << i;
    }
}

TEST(IncrementalOverlay, AnOverflowingJournalAsksForEverything) {
    Document doc(1);
    MessageCollection collection;
    collection.insert(message(0));
    overlay(doc, collection);
    const std::uint64_t journal = doc.journal().revision();
    (void)doc.transaction().commit();
    {
        auto tx = doc.transaction();
        const ObjId map = ensure_map(tx, host::crdt::kRoot, "bulk");
        // The loop runs from 0 through kLimit, one time more than the journal's limit. The entries
        // have nothing to do with mail, yet overlay_changes must still answer false, because a
        // journal that overflowed cannot vouch for what else was written.
        for (std::size_t i = 0; i <= host::crdt::Journal::kLimit; ++i)
            tx.put(ensure_map(tx, map, std::to_string(i)), "x", true);
        ASSERT_TRUE(tx.commit());
    }
    EXPECT_FALSE(overlay_changes(doc, collection, journal));
}

TEST(IncrementalOverlay, ANewCollectionIsLaidOverWhole) {
    Document doc(1);
    MessageCollection collection;
    collection.insert(message(0));
    // The journal revision is current, so it is the collection that stands in the way: it has
    // never been laid over. The same call succeeds once overlay has run.
    EXPECT_FALSE(overlay_changes(doc, collection, doc.journal().revision()));
    overlay(doc, collection);
    EXPECT_TRUE(overlay_changes(doc, collection, doc.journal().revision()));
}

// A window that starts over a known document inserts the cache's answer
// without asking the next overlay to visit the messages the document leaves
// as they are; the others (labelled, hidden, pending, changed) still change.
TEST(IncrementalOverlay, AnAnswerTheDocumentAlreadyHoldsNeedsNoVisit) {
    constexpr int kLarge = 1500;
    auto answer = [](bool changed) {
        std::vector<MailMessage> out;
        for (int i = 0; i < kLarge; ++i) {
            MailMessage m = message(i);
            // Turns the read mark of each ninth message, 167 of the 1500, so the answer differs
            // there from what the document recorded.
            if (changed && i % 9 == 0) m.read = !m.read;
            out.push_back(m);
        }
        return out;
    };
    Document doc(1);
    (void)record_server_states(doc, answer(false));
    (void)add_label(doc, key(4), "work");
    (void)apply_mail_action(doc, action::SetStarred{{key(7)}, true});
    (void)apply_mail_action(doc, action::Purge{{key(3)}});

    MessageCollection collection;  // the window just started
    // Laying the document over the still empty collection marks it as current. Without this,
    // overlay_changes would refuse it as a new collection.
    overlay(doc, collection);
    const std::uint64_t journal = doc.journal().revision();
    RecordedStates recorded;
    const std::vector<MailMessage> fetched = answer(true);
    (void)recorded.record_cached_states(doc, fetched);
    // insert asks the next overlay to visit the message, and insert_overlaid does not. Taking the
    // second path is right just for messages that shown_as_recorded confirms; for others the
    // document's change would not be shown.
    for (const MailMessage& m : fetched) {
        if (recorded.shown_as_recorded(m))
            collection.insert_overlaid(m);
        else
            collection.insert(m);
    }
    // The 167 turned messages and the three changed above, 3, 4 and 7, give 170 with a reason to
    // be visited, well below the bound of 750.
    EXPECT_LT(collection.inserted_.ids.size(), std::size_t(kLarge / 2));
    EXPECT_FALSE(collection.inserted_.all);
    MessageCollection full = collection;
    overlay(doc, full);
    ASSERT_TRUE(overlay_changes(doc, collection, journal));
    EXPECT_EQ(shown(collection), shown(full));
}

}  // namespace
