// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/RowClaims.h"

#include <algorithm>

namespace framework {
namespace {

// Keeps a range of rows in one atomic word, the next row in the high half and the end in the low.
// Claim raises the next row and TakeHalf lowers the end.
int NextOf(std::uint64_t state)
{
    return int(std::uint32_t(state >> 32));
}

int EndOf(std::uint64_t state)
{
    return int(std::uint32_t(state));
}

} // namespace

void RowClaims::Reset(int first, int end)
{
    state_.store(Pack(first, end));
}

bool RowClaims::Claim(int row)
{
    std::uint64_t state = state_.load();
    do {
        if (row >= EndOf(state))
            return false;
    } while (!state_.compare_exchange_weak(state, Pack(row + 1, EndOf(state))));
    return true;
}

std::optional<std::pair<int, int>> RowClaims::TakeHalf(int minimum)
{
    std::uint64_t state = state_.load();
    int middle = 0;
    do {
        const int left = EndOf(state) - NextOf(state);
        if (left < std::max(minimum, 2))
            return std::nullopt;
        // With rows 3 to 10 left, 7 / 2 = 3 are taken: 7 up to 10, leaving 3 up to 7.
        middle = EndOf(state) - left / 2;
    } while (!state_.compare_exchange_weak(state, Pack(NextOf(state), middle)));
    return std::pair(middle, EndOf(state));
}

int RowClaims::Left() const
{
    const std::uint64_t state = state_.load();
    return EndOf(state) - NextOf(state);
}

} // namespace framework
