// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>

// A pixel rectangle; Right and Bottom are the first column and row outside it.
struct TRect
{
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    constexpr std::int32_t Width() const { return Right - Left; }
    constexpr std::int32_t Height() const { return Bottom - Top; }

    friend constexpr bool operator==(const TRect &, const TRect &) = default;
};
