// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/baseline/DecodeJpegIntervals.h"

#include "graphics/jpeg/bands/RowClaims.h"
#include "graphics/jpeg/bands/ScheduleBands.h"
#include "graphics/jpeg/bands/baseline/JpegScan.h"
#include "graphics/jpeg/bands/baseline/RestartBandFile.h"
#include "graphics/jpeg/bands/baseline/RestartIntervals.h"

#include <numeric>

namespace framework {

std::optional<QImage> DecodeJpegIntervals(const std::uint8_t *data, std::size_t size,
                                          const JpegScan &scan, std::size_t chunkBytes,
                                          ThreadPool &pool)
{
    // A band starts on a row whose first MCU starts an interval: every row
    // where an interval is a row or a part of one, and one row in so many
    // where it is not.
    const auto across = std::uint64_t(scan.mcusAcross);
    const std::uint64_t interval = scan.restartInterval;
    const std::uint64_t unitRows = interval / std::gcd(across, interval);
    if (unitRows * 2 > std::uint64_t(scan.mcuRows))
        return std::nullopt; // a single band
    const std::uint64_t mcus = across * std::uint64_t(scan.mcuRows);
    const std::optional<RestartIntervals> intervals = RestartIntervals::Find(
        data, size, scan.dataAt, std::size_t((mcus + interval - 1) / interval), chunkBytes, pool);
    if (!intervals)
        return std::nullopt;

    const RestartBandFile::Picture picture{data, size, scan, *intervals, int(unitRows)};
    return DecodeInBands(
        pool, scan.width, scan.height, RestartBandFile::Units(scan, int(unitRows)),
        scan.verticallySubsampled,
        [&](int first, int end, RowClaims &claims, std::uint8_t *pixels, std::size_t stride) {
            return RestartBandFile(picture, first, end, claims).Decode(pixels, stride);
        });
}

} // namespace framework
