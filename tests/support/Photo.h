// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>

#include <algorithm>
#include <cmath>
#include <random>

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
