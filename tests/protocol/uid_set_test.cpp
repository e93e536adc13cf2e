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
