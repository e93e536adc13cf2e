/*
 * Checks how byte counts become short texts, from zero to the largest 64-bit value.
 */
#include "host/core/format.h"

#include <gtest/gtest.h>

TEST(FormatBytes, PicksUnitAndPrecision) {
    // 10,540 bytes are about 10.29 KB but show as "10 KB"; one byte below 1 MB must not become
    // "1024 KB".
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {10 * 1024 + 300, "10 KB"},
        {1024 * 1024 - 1, "1 MB"},
        {3 * 1024 * 1024 + 400 * 1024, "3.4 MB"},
        {5ull * 1024 * 1024 * 1024, "5 GB"},
        {UINT64_MAX, "16777216 TB"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(host::format::bytes(count), text) << count;
}
