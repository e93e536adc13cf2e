// UIDs as IMAP allows them, and the sets a command asks for.
#include <gtest/gtest.h>

#include "protocol/imap/uid_set.h"

using namespace mail::imap;

TEST(ImapUid, OnlyOneTo4294967295InPlainDigits) {
    // A UID has one accepted spelling, without sign, leading zero or space, so 007 is refused
    // although 7 would be valid.
    const std::pair<QByteArray, std::optional<quint32>> cases[] = {
        {"1", 1u},
        {"4294967295", 4294967295u},
        {"120", 120u},
        {"0", std::nullopt},
        {"+8", std::nullopt},
        {"007", std::nullopt},
        {"-1", std::nullopt},
        {"4294967296", std::nullopt},
        {"99999999999", std::nullopt},
        {"", std::nullopt},
        {"1a", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& [text, uid] : cases)
        EXPECT_EQ(parse_uid(text), uid) << text.toStdString();
}

TEST(ImapUid, SetsSayWhatTheyHold) {
    // Listed UIDs keep the order given; they are neither sorted nor joined into runs.
    const UidSet listed = UidSet::of({120, 7, 71});
    EXPECT_EQ(listed.text(), "120,7,71");
    EXPECT_TRUE(listed.contains(7));
    EXPECT_FALSE(listed.contains(8));
    EXPECT_FALSE(listed.contains(0));
    // An open set has no upper end: it holds the largest 32-bit UID and refuses 4, just below its
    // start.
    const UidSet open = UidSet::from(5);
    EXPECT_EQ(open.text(), "5:*");
    EXPECT_TRUE(open.contains(4294967295u));
    EXPECT_FALSE(open.contains(4));
}

// ESEARCH answers carry ranges; a server's few bytes must never turn into an
// unbounded list, and anything but a set of valid UIDs is refused.
TEST(ImapUid, RangesAreReadAndBounded) {
    struct Case {
        const char* text;
        size_t at_most;
        bool read;
        std::vector<quint32> uids;
    };
    for (const Case& c : {
             Case{"1:3,7,10:9", 100, true, {1, 2, 3, 7, 9, 10}},
             Case{"5", 100, true, {5}},
             Case{"4294967295", 100, true, {4294967295u}},
             Case{"1:4294967295", 100, false, {}},
             Case{"1:100", 100, true, {}},  // exactly at the bound
             Case{"1:101", 100, false, {}},
             Case{"0:3", 100, false, {}},
             Case{"1:*", 100, false, {}},
             Case{"1,,2", 100, false, {1}},
             Case{"", 100, false, {}},
         }) {
        SCOPED_TRACE(c.text);
        std::vector<quint32> uids;
        EXPECT_EQ(mail::imap::append_uid_ranges(c.text, c.at_most, uids), c.read);
        EXPECT_LE(uids.size(), c.at_most);
        if (!c.uids.empty()) {
            EXPECT_EQ(uids, c.uids);
        }
    }
}
