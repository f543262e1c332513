// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace framework {

class ProgressiveJpeg;

// Where a row of blocks or MCUs starts in a scan, with the state the
// scan's reading carries there: the DC predictors of a first DC scan, and
// the blocks left of an AC scan's run of empty blocks (EOBRUN).
struct ScanPoint
{
    std::uint64_t bit = 0;
    std::uint32_t eobRun = 0;
    std::array<std::int64_t, 3> dc{}; // by the scan's components
};

// Where each row of MCUs starts in each scan of a progressive JPEG, found by
// reading every scan's codes as libjpeg-turbo reads them, without making
// coefficients. A refinement scan's reading depends on which coefficients
// earlier scans made nonzero, which is kept as a bit for each coefficient
// of each block: each AC scan is read a row behind the one before it of its
// component. The scans are read side by side, each on the thread that
// calls Read, and the rows read so far can be waited for and used while
// the reading goes on.
class ProgressiveIndex
{
public:
    explicit ProgressiveIndex(const ProgressiveJpeg &file);
    ~ProgressiveIndex();
    ProgressiveIndex(const ProgressiveIndex &) = delete;
    ProgressiveIndex &operator=(const ProgressiveIndex &) = delete;

    // Reads scan `scan`, waiting for the rows of the one before it. False
    // where it holds a code no symbol has, a value libjpeg-turbo warns of or
    // could not store, a run past its block, or ends before its last block;
    // or where the scan it waits for is false. Each scan is read once.
    bool Read(int scan);

    // Leaves a scan unread, as false, for whoever waits for it.
    void Fail(int scan);

    // Waits until every scan has read the MCU rows before `row`; false
    // where one cannot.
    bool WaitFor(int row) const;

    // Where MCU row `row` starts in scan `scan`, up to the end of the last
    // row, once WaitFor has said it is read.
    const ScanPoint &At(int scan, int row) const;

private:
    class RowsRead;
    struct Reading;

    const ProgressiveJpeg &file_;
    std::vector<std::vector<std::uint64_t>> nonzero_; // by component
    std::vector<std::unique_ptr<Reading>> scans_;
};

} // namespace framework
