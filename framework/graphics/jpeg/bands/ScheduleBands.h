// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace framework {

class RowClaims;
class ThreadPool;

// Decodes a picture's MCU rows in bands across the pool's threads: as many
// bands as threads to begin with; a thread that is done then takes the back
// half of what is left of the band with most left, so that a thread the
// system holds back holds up no one. `decode` decodes the rows from `first`
// until `end`, claiming each from `claims` before it writes it, and stopping
// where the claims end; false where the band cannot be decoded, after which
// no band is begun. With `overlapping` bands, which decode a row more above
// and below than they keep, a band takes no fewer rows than are worth it.
// True when every band was decoded; what a band throws is thrown here once
// every thread has left the bands.
bool ScheduleBands(ThreadPool &pool, int rows, bool overlapping,
                   const std::function<bool(int first, int end, RowClaims &claims)> &decode);

// A fresh bitmap of width × height (HugePageImage) whose rows ScheduleBands
// has `decode` write, given the bitmap's pixels and bytes a row beside the
// band; null where a band cannot be decoded. Throws std::bad_alloc where
// there is no room for the bitmap: the serial decode would need the same.
std::optional<QImage>
DecodeInBands(ThreadPool &pool, int width, int height, int rows, bool overlapping,
              const std::function<bool(int first, int end, RowClaims &claims, std::uint8_t *pixels,
                                       std::size_t stride)> &decode);

} // namespace framework
