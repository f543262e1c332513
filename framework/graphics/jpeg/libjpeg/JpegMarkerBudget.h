// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>

namespace framework {

// libjpeg-turbo's marker reader spends a call on every marker outside the
// scans' data and parses every byte of a table, however little the picture
// needs them: 4 to 6 ns for each empty four-byte segment or bare restart
// marker, 1.5 s for a gigabyte of them.
// A file needs a few tables before each scan (a progressive one of 100
// scans, each redefining all eight Huffman tables and four 16-bit
// quantisation tables, holds about 280 KB of them) and a few markers a
// scan, and metadata in segments of up to 64 KiB. What a file may hold,
// counted over all of it: 2^20 markers, and 1 MiB of table segments
// (Huffman, quantisation, arithmetic conditioning, restart interval), marker
// and length included: at most a few milliseconds of the reader's work.
struct JpegMarkerBudget
{
    static constexpr long long kMarkers = 1 << 20;
    static constexpr long long kTableBytes = 1 << 20;

    long long markers = kMarkers;
    long long tableBytes = kTableBytes;

    // Takes one marker from the budget, and the segment's `length` (its
    // length field) if it is a table. False once the budget is spent.
    bool Take(int marker, std::size_t length);

    // Takes the markers libjpeg-turbo's reader will read from `data` on, up
    // to and including the next scan header or end of picture. `marker` is
    // one the reader already holds, its segment starting at `data`; 0 for
    // none. Stops short at stray bytes, which the reader skips one by one
    // and then warns of: TakeAfterStrayBytes goes on from there, so that no
    // byte the reader skips is walked twice. False once the budget is
    // spent, walking no further.
    bool TakeUpToScan(const std::uint8_t *data, std::size_t size, int marker);

    // The same from where the reader warns of stray bytes: at the fill
    // bytes before the marker it found.
    bool TakeAfterStrayBytes(const std::uint8_t *data, std::size_t size);
};

} // namespace framework
