// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace framework {

// The MCU rows one thread decodes, row after row, from its first until its
// end, while a thread that has run out of work may take the rows it has not
// reached yet by lowering the end. Each row is decoded by exactly one
// thread: a row is claimed before it is written, and the end lowered only
// past the rows already claimed.
class RowClaims
{
public:
    RowClaims() = default;

    // Starts the range afresh; until then it has no rows to take.
    void Reset(int first, int end);

    // Claims `row`, the one after the last claimed: false, and the band is
    // done, where the range ends before it.
    bool Claim(int row);

    // Takes the back half of the rows not yet claimed, where there are at
    // least `minimum`, and two at least: the taken rows' first and end.
    std::optional<std::pair<int, int>> TakeHalf(int minimum);

    // How many rows are not yet claimed.
    int Left() const;

private:
    static std::uint64_t Pack(int next, int end)
    {
        return std::uint64_t(std::uint32_t(next)) << 32 | std::uint32_t(end);
    }

    // The next row to claim and the end, in one word, so that a claim and a
    // lowering of the end cannot pass each other.
    std::atomic<std::uint64_t> state_{0};
};

} // namespace framework
