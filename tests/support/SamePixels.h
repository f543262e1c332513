// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>

#include <cstring>
#include <gtest/gtest.h>

// Compares pixel memory, row by row, as the canvas reads it.
inline ::testing::AssertionResult SamePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return ::testing::AssertionFailure() << "sizes or formats differ";
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
}
