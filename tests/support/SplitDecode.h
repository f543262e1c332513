// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/memory/ThreadPool.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

// What the suites of the decodes split across threads share.

// Sky and hills with fine grain, so that the entropy-coded data is as dense
// as a photo's and spans many chunks.
inline QImage Photo(int width, int height, unsigned seed = 1)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::normal_distribution<float> grain(0.f, 8.f);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float u = float(x) / float(width), v = float(y) / float(height);
            const bool ground = v > 0.5f + 0.1f * std::sin(u * 13.f);
            const float n = grain(random);
            const auto c = [&](float f) { return std::clamp(int(f + n), 0, 255); };
            row[x] = ground ? qRgb(c(40 + 90 * u), c(90 + 100 * v), c(40))
                            : qRgb(c(30 + 200 * v), c(60 + 120 * v), c(230 - 80 * v));
        }
    }
    return image;
}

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

// Limits the graphics layer's threads for as long as it lives.
class ThreadLimit
{
public:
    explicit ThreadLimit(int threads) { framework::ThreadPool::Instance()->LimitThreads(threads); }
    ~ThreadLimit() { framework::ThreadPool::Instance()->LimitThreads(0); }
};
