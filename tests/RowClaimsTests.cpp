// SPDX-License-Identifier: MIT

// A band's rows are each decoded by exactly one thread, however the threads
// that run out of work take from it.
#include "graphics/jpeg/bands/RowClaims.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using framework::RowClaims;

namespace {

TEST(RowClaims, TakesTheBackHalfOfTheRowsNotYetClaimed)
{
    RowClaims range;
    EXPECT_FALSE(range.Claim(0)); // no rows before it is started
    range.Reset(10, 20);
    for (int row = 10; row < 14; ++row)
        ASSERT_TRUE(range.Claim(row));
    EXPECT_EQ(range.Left(), 6);
    EXPECT_EQ(range.TakeHalf(7), std::nullopt);
    EXPECT_EQ(range.TakeHalf(6), std::pair(17, 20));
    EXPECT_EQ(range.Left(), 3);
    EXPECT_EQ(range.TakeHalf(3), std::pair(16, 17));
    EXPECT_TRUE(range.Claim(14));
    EXPECT_EQ(range.TakeHalf(1), std::nullopt); // a single row stays with its band
    EXPECT_TRUE(range.Claim(15));
    EXPECT_FALSE(range.Claim(16));
    EXPECT_EQ(range.Left(), 0);
}

// One thread claims the rows of a long band one by one; others take halves
// of whatever any band has left and claim them as their own, as the decode
// does. Every row must be claimed once.
TEST(RowClaims, EveryRowIsClaimedOnceWhileOthersTakeFromTheBand)
{
    constexpr int kRows = 200000;
    constexpr int kThieves = 3;
    std::vector<RowClaims> ranges(kRows);
    std::atomic<int> made{1};
    std::vector<std::atomic<int>> claimed(kRows);
    ranges[0].Reset(0, kRows);
    const auto work = [&](int slot, int first) {
        for (int row = first; ranges[std::size_t(slot)].Claim(row); ++row)
            claimed[std::size_t(row)].fetch_add(1);
    };
    std::vector<std::thread> thieves;
    for (int t = 0; t < kThieves; ++t)
        thieves.emplace_back([&] {
            for (bool took = true; took;) {
                took = false;
                for (int slot = 0, count = made.load(); slot < count && !took; ++slot)
                    if (const auto taken = ranges[std::size_t(slot)].TakeHalf(2)) {
                        const int mine = made.fetch_add(1);
                        ranges[std::size_t(mine)].Reset(taken->first, taken->second);
                        work(mine, taken->first);
                        took = true;
                    }
            }
        });
    work(0, 0);
    for (std::thread &thief : thieves)
        thief.join();
    for (int row = 0; row < kRows; ++row)
        ASSERT_EQ(claimed[std::size_t(row)].load(), 1) << "row " << row;
}

} // namespace
