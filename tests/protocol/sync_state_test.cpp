// What a folder sync reads from the server (VANISHED sets, SELECT's codes) and
// the UID sets it writes.
#include <gtest/gtest.h>

#include "protocol/imap/response_parser.h"
#include "protocol/imap/sync_state.h"

using namespace mail::imap;

namespace {

// Feeds one line to a fresh parser, so no state carries over between cases. A line that gives an
// error or no complete response marks the test as failed, but the helper still returns an empty
// Response and the caller's own checks run on.
Response parsed(const QByteArray& line) {
    ResponseParser parser;
    parser.feed(line);
    auto next = parser.next();
    EXPECT_TRUE(next.ok() && next.value().has_value()) << line.toStdString();
    return next.ok() && next.value() ? *next.value() : Response{};
}

}  // namespace

// A range is never expanded, whatever its width; anything not a UID spoils the set.
TEST(ImapSyncState, UidRangesAreReadWithoutExpanding) {
    using Ranges = std::vector<UidRange>;
    // A lone number becomes a range with two equal ends, and reversed ends are swapped, so 9:3
    // reads as {3, 9}. 4294967296 is one past the largest quint32 and must fail rather than wrap
    // to 0.
    const std::pair<QByteArray, std::optional<Ranges>> cases[] = {
        {"41,43:116,118", Ranges{{41, 41}, {43, 116}, {118, 118}}},
        {"1:4294967295", Ranges{{1, 4294967295u}}},
        {"9:3", Ranges{{3, 9}}},
        {"", std::nullopt},
        {"1,,2", std::nullopt},
        {"0:5", std::nullopt},
        {"1:*", std::nullopt},
        {"1:4294967296", std::nullopt},
        {"3,", std::nullopt},
    };
    for (const auto& [text, ranges] : cases)
        EXPECT_EQ(parse_uid_ranges(text), ranges) << text.toStdString();
    // With a limit of 2, a set of three parts is refused whole, not cut to its first two.
    EXPECT_EQ(parse_uid_ranges("1,2,3", 2), std::nullopt);
}

TEST(ImapSyncState, UidSetsJoinRunsInAscendingOrder) {
    // Input may be unsorted and hold duplicates: 5, 4, 3 come out as 3:5, and three 7s as one 7.
    // The last case ends a run at the largest quint32, where adding 1 would wrap to 0.
    const std::pair<std::vector<quint32>, QByteArray> cases[] = {
        {{5, 4, 3, 1, 9, 12, 13}, "1,3:5,9,12:13"},
        {{7, 7, 7}, "7"},
        {{}, ""},
        {{4294967295u, 4294967294u}, "4294967294:4294967295"},
    };
    for (const auto& [uids, text] : cases)
        EXPECT_EQ(uid_ranges_text(uids), text);
}

// Only VANISHED (EARLIER) reports the past; a plain VANISHED is a live expunge
// of whatever mailbox is selected.
TEST(ImapSyncState, VanishedTellsEarlierFromLive) {
    const Response earlier = parsed("* VANISHED (EARLIER) 300:310,405\r\n");
    EXPECT_EQ(vanished_ranges(earlier), (std::vector<UidRange>{{300, 310}, {405, 405}}));
    EXPECT_TRUE(vanished_earlier(earlier));
    const Response live = parsed("* VANISHED 7\r\n");
    EXPECT_EQ(vanished_ranges(live), (std::vector<UidRange>{{7, 7}}));
    EXPECT_FALSE(vanished_earlier(live));
    EXPECT_EQ(vanished_ranges(parsed("* VANISHED (EARLIER) abc\r\n")), std::nullopt);
    EXPECT_EQ(vanished_ranges(parsed("* 3 EXISTS\r\n")), std::nullopt);
}

TEST(ImapSyncState, SelectCodesFillTheState) {
    SelectedMailbox state;
    for (const QByteArray line :
         {"* 172 EXISTS\r\n", "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n",
          "* OK [UIDNEXT 4392] Predicted next UID\r\n",
          "* OK [HIGHESTMODSEQ 90060115205545359] Highest\r\n"}) {
        EXPECT_TRUE(note_select_response(parsed(line), state)) << line.toStdString();
    }
    EXPECT_EQ(state.exists, 172u);
    EXPECT_EQ(state.uid_validity, 3857529045u);
    EXPECT_EQ(state.uid_next, 4392u);
    EXPECT_EQ(state.highest_modseq, 90060115205545359ull);
    EXPECT_FALSE(state.no_modseq);
    EXPECT_TRUE(note_select_response(parsed("* OK [NOMODSEQ] none here\r\n"), state));
    EXPECT_TRUE(state.no_modseq);
    SelectedMailbox junk;
    // None of these may be stored: a negative number, a zero UIDVALIDITY, and a number too large
    // for 64 bits. Only the fields are checked, which must stay 0.
    for (const QByteArray line : {"* OK [HIGHESTMODSEQ -5] x\r\n", "* OK [UIDVALIDITY 0] x\r\n",
                                  "* OK [HIGHESTMODSEQ 99999999999999999999999] x\r\n"}) {
        note_select_response(parsed(line), junk);
    }
    EXPECT_EQ(junk.highest_modseq, 0u);
    EXPECT_EQ(junk.uid_validity, 0u);
    EXPECT_FALSE(note_select_response(parsed("* OK [CLOSED] previous\r\n"), junk));
}
